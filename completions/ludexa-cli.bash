# bash completion for ludexa-cli

# Files whose extension (any case) is one of the |-separated list (any file when
# the list is empty), and folders.
_ludexa_cli_files()
{
    local cur=$1 exts=$2 f
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$cur"); do
        if [[ -z $exts || -d $f || ${f,,} == *.@($exts) ]]; then
            COMPREPLY+=("$f")
        fi
    done
}

_ludexa_cli_dirs()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -d -- "$1"))
}

# Instance GUIDs of the registered games: the second column of the listing.
_ludexa_cli_guids()
{
    local IFS=$'\n'
    COMPREPLY+=($(compgen -W "$(ludexa-cli list 2>/dev/null | cut -f2)" -- "$1"))
}

_ludexa_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="list install update remove build show extract-thumbnail extract-icon
        resources set-resource delete-resource extract-resource"
    local game_options="--exe --name --description --genre --saved-games --developer
        --publisher --icon --cover"
    local pe='exe|dll|ocx|cpl|scr|mui|sys|drv|efi'
    local valued='--exe|--name|--folder|--scope|--description|--genre|--saved-games|--developer|--publisher|--icon|--cover|--out'
    COMPREPLY=()

    # The command is the first word that is not an option; positional arguments follow it.
    local command="" i word npos=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            [[ $word != -* ]] && command=$word
            continue
        fi
        if [[ $word == @($valued) ]]; then
            ((i++))
        elif [[ $word != -* ]]; then
            ((npos++))
        fi
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --version --help" -- "$cur"))
        return
    fi

    case $prev in
        --exe) _ludexa_cli_files "$cur" exe; return ;;
        --folder | --saved-games) _ludexa_cli_dirs "$cur"; return ;;
        --icon) _ludexa_cli_files "$cur" "ico|$pe"; return ;;
        --cover) _ludexa_cli_files "$cur" 'png|jpg|jpeg|gif|bmp'; return ;;
        --out) _ludexa_cli_files "$cur" dll; return ;;
        --scope) COMPREPLY=($(compgen -W "all user" -- "$cur")); return ;;
        --name | --description | --genre | --developer | --publisher) return ;;
    esac

    local options="--help"
    case $command in
        list) options+=" --json" ;;
        show | resources) options+=" --json --jsonl" ;;
        install) options+=" --folder --scope $game_options" ;;
        build) options+=" --out $game_options" ;;
        update) options+=" $game_options" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command:$npos in
        update:0 | remove:0) _ludexa_cli_guids "$cur" ;;
        show:* | extract-thumbnail:*[02468] | extract-icon:*[02468])
            _ludexa_cli_guids "$cur"
            _ludexa_cli_files "$cur" dll
            ;;
        extract-thumbnail:*) _ludexa_cli_files "$cur" png ;;
        extract-icon:*) _ludexa_cli_files "$cur" ico ;;
        resources:* | set-resource:0 | delete-resource:0 | extract-resource:0)
            _ludexa_cli_files "$cur" "$pe"
            ;;
        set-resource:1 | delete-resource:1 | extract-resource:1)
            COMPREPLY=($(compgen -W "3 14 16 24 DATA" -- "$cur"))
            ;;
        set-resource:3 | delete-resource:3 | extract-resource:3)
            COMPREPLY=($(compgen -W "0 1033 1049" -- "$cur"))
            ;;
        set-resource:4 | extract-resource:4) _ludexa_cli_files "$cur" '' ;;
    esac
}

complete -F _ludexa_cli ludexa-cli
