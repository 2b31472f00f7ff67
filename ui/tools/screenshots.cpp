// ludexa-screenshots FOLDER: opens the window offscreen on a temporary store
// with three demo games and saves a PNG of each of its states into FOLDER.
#include "app/ModuleStartup.h"
#include "ui/Application.h"
#include "ui/ldxMain.h"
#include "ui/tools/DemoGames.h"

#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;
using namespace ludexa;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: ludexa-screenshots FOLDER\n";
        return 2;
    }
    // Made absolute so that the paths printed after each save are complete.
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array;
    // after the call it holds the created folder's path.
    char pattern[] = "/tmp/ludexa-shots-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    // The store variable set next points into work, and it is set before any TGameExplorer or
    // window exists.
    const fs::path work = pattern;
    ::setenv("LUDEXA_GAMEUX_ROOT", (work / "store").c_str(), 1);

    // The inner block destroys the application and modules before remove_all runs on work.
    int status = 0;
    {
        ModuleStartup modules;
        TApplication application(argc, argv);
        try {
            TGameExplorer explorer;
            // The first game fills every DemoGame field; the other two keep the defaults for the
            // binary name, the people and saved games.
            const demo::DemoGame games[] = {
                {"Starfall Odyssey",
                 "Explore the rim worlds.",
                 {"Action", "Adventure"},
                 MakeColor(40, 110, 200),
                 "GDF.dll",
                 {{"Velmora Studio", "http://velmora.example/"}},
                 {{"Northwind Games", "http://northwind.example/"}},
                 (work / "saves").string()},
                {"Crimson Keep",
                 "Hold the keep for a hundred nights.",
                 {"Strategy"},
                 MakeColor(190, 40, 50)},
                {"Meadow Tales",
                 "A quiet farming life.",
                 {"Simulation", "Family"},
                 MakeColor(60, 160, 70)},
            };
            // The saves folder is created before the games are installed, since a saved-games
            // folder is written only when it exists.
            fs::create_directories(work / "saves");
            for (const auto& game : games)
                demo::InstallDemoGame(explorer, work / "games", game);

            TMainForm form({argv[0]});
            form.show();
            // Waits until the game icons are loaded, so the first capture already shows them.
            while (form.SysImages.HasPendingGameIcons())
                QApplication::processEvents();
            QApplication::processEvents();
            // Each capture processes events first so the last change is painted; a failed save
            // throws, which ends the run with status 1.
            auto save = [&](const char* name) {
                QApplication::processEvents();
                const fs::path file = out / name;
                if (!form.grab().save(QString::fromStdString(file.string())))
                    throw std::runtime_error("cannot save " + file.string());
                std::cout << file.string() << "\n";
            };
            save("empty.png");
            // Selecting the first game shows its details for the viewing shot.
            form.GamesList->setCurrentItem(
                form.GamesList->findItems("Starfall Odyssey", Qt::MatchExactly).front());
            save("viewing.png");
            form.EditBtnClick();
            form.gName->clear(); // a required field left empty shows its mark
            form.SaveBtnClick();
            save("editing.png");
            // The lists while editing: a genre selected, a developer being typed.
            form.gName->setText("Starfall Odyssey");
            form.gGenres->topLevelItem(1)->setSelected(true);
            // Adding a developer opens an inline editor in the list's viewport; when one is found,
            // text is typed into it.
            form.AddDevAction->trigger();
            if (auto* editor = form.gDevelopers->viewport()->findChild<QLineEdit*>())
                editor->setText(QStringLiteral("\u0421\u0442\u0443\u0434\u0438\u044F \u661F"));
            // Scrolls the form so the publishers list is inside the captured area.
            form.FormScrollBox->ensureWidgetVisible(form.gPublishers);
            save("editing-lists.png");
            form.AddBtnClick();
            form.gName->setText("Nova Frontier");
            form.SaveBtnClick();
            save("adding.png");
            // Leaves add mode, then resizes the window and selects the second list entry for the
            // last shot.
            form.CancelBtnClick();
            form.resize(860, 700);
            form.GamesList->setCurrentItem(form.GamesList->topLevelItem(1));
            save("resized.png");
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            status = 1;
        }
    }
    // Runs whether or not a step failed, because exceptions are caught inside the block.
    fs::remove_all(work);
    return status;
}
