// GDF XML documents: reading, writing and the path queries of the details view.
// Throughput is reported per byte of the UTF-16 document.

#include "xml/XMLParser.h"
#include "xml/XMLTag.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace ludexa;

namespace {

// Benchmark arguments are in megabytes; this turns them into bytes of UTF-16 text.
constexpr int64_t kMegabyte = 1 << 20;

// A root holding GameDefinition elements like the builder's, until the text
// form reaches `bytes` bytes of UTF-16.
std::unique_ptr<TXMLTag> GdfLikeTree(int64_t bytes)
{
    auto root = std::make_unique<TXMLTag>(u"GameDefinitionFile");
    root->SetAttribute(u"xmlns", u"urn:schemas-microsoft-com:GameDescription.v1");
    root->SetAttribute(u"xmlns:baseTypes", u"urn:schemas-microsoft-com:GamesExplorerBaseTypes.v1");
    // Serialises the whole tree and doubles the code-unit count to get UTF-16 bytes; it is costly,
    // so it runs only twice: before the first game and after it.
    const auto size = [&] { return static_cast<int64_t>(root->GetXML("\r\n", 0).size()) * 2; };
    // The root with its namespace attributes alone, subtracted so that only the bytes each game
    // adds are counted.
    const int64_t empty = size();
    // Starts at 1 so the loop runs once; after the first game the bound is replaced with the real
    // count.
    int64_t games = 1;
    for (int64_t game = 0; game < games; ++game) {
        // A suffix "#A" to "#Z" by game index, so names and saved-game paths differ between
        // neighbouring games while every game keeps the same size.
        const std::u16string n(u"#" + std::u16string(1, static_cast<char16_t>(u'A' + game % 26)));
        TXMLTag* definition = root->AddChild(u"GameDefinition");
        definition->SetAttribute(u"gameID", u"{6A1F3C52-0D5B-4E8A-9C11-2B7E4F0A9D33}");
        definition->AddChildText(u"Name", u"Space & Time " + n);
        // Quotes, ampersands and angle brackets make the writer escape and the parser unescape, as
        // the ampersand in the first developer URI does for attributes.
        definition->AddChildText(u"Description",
                                 u"A game about \"space\" & 'time', with <tags> written as text, "
                                 u"long enough to look like a real description of a real game.");
        TXMLTag* genres = definition->AddChild(u"Genres");
        for (const char16_t* genre : {u"Action", u"Adventure", u"Puzzle"})
            genres->AddChildText(u"Genre", genre);
        definition->AddChild(u"SavedGames")
            ->SetAttribute(u"path", u"C:\\Users\\Player\\Saved Games" + n);
        TXMLTag* developers = definition->AddChild(u"Developers");
        developers->AddChildText(u"Developer", u"Studio One")
            ->SetAttribute(u"URI", u"http://one.example/?a=1&b=2");
        developers->AddChildText(u"Developer", u"Studio Two")
            ->SetAttribute(u"URI", u"http://two.example");
        definition->AddChild(u"Publishers")
            ->AddChildText(u"Publisher", u"Publisher")
            ->SetAttribute(u"URI", u"http://pub.example");
        definition->AddChild(u"Version")
            ->AddChild(u"VersionFile")
            ->SetAttribute(u"path", u"game.exe");
        // Example: if the empty root is 200 bytes and one game brings it to 2,200, each game costs
        // 2,000, and a 1 MB target gives (1,048,576 - 200) / 2,000 = 524 games; targets smaller
        // than one game still get one.
        if (game == 0)
            games = std::max<int64_t>(1, (bytes - empty) / (size() - empty));
    }
    return root;
}

std::u16string GdfLikeDocument(int64_t bytes)
{
    return u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" +
           GdfLikeTree(bytes)->GetXML("\r\n", 0);
}

void BM_Parse(benchmark::State& state)
{
    const std::u16string document = GdfLikeDocument(state.range(0) * kMegabyte);
    for (auto _ : state) {
        TXMLTagParser parser;
        parser.Parse(document, u"");
        // The root leaves the parser and is freed at the end of each iteration, so destroying the
        // tree is timed along with parsing.
        auto root = parser.TakeRoot();
        benchmark::DoNotOptimize(root.get());
    }
    // Throughput counts two bytes per code unit, while the complexity fit uses code units.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size() * 2));
    state.SetComplexityN(static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_Parse)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_GetXML(benchmark::State& state)
{
    const auto tree = GdfLikeTree(state.range(0) * kMegabyte);
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::u16string text = tree->GetXML("\r\n", 0);
        // Bytes come from each iteration's actual output rather than the requested size.
        bytes += static_cast<int64_t>(text.size() * 2);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GetXML)->Arg(10)->Unit(benchmark::kMillisecond);

// The six paths of the details view over a tree parsed from the document,
// with the texts and links it takes from each element.
void BM_GdfPaths(benchmark::State& state)
{
    const std::u16string document = GdfLikeDocument(state.range(0) * kMegabyte);
    TXMLTagParser parser;
    parser.Parse(document, u"");
    // Parsed once outside the loop, so only the path queries are timed.
    const auto root = parser.TakeRoot();
    for (auto _ : state) {
        size_t total = 0;
        total += root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Name").size();
        total += root->GetPathValue(u"/GameDefinitionFile/GameDefinition/Description").size();
        total += root->GetPathValue(u"/GameDefinitionFile/GameDefinition/SavedGames@path").size();
        for (const char16_t* path : {u"/GameDefinitionFile/GameDefinition/Genres/Genre",
                                     u"/GameDefinitionFile/GameDefinition/Developers/Developer",
                                     u"/GameDefinitionFile/GameDefinition/Publishers/Publisher"}) {
            // SelectTags yields matches from every GameDefinition, so this part grows with the
            // number of games; Genre elements carry no URI attribute in this tree.
            for (const TXMLTag* tag : root->SelectTags(path))
                total += tag->GetText().size() + tag->GetAttribute(u"URI").size();
        }
        benchmark::DoNotOptimize(total);
    }
    // Reported per document byte to compare with parsing, although the queries read the tree and
    // not the text.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size() * 2));
}
BENCHMARK(BM_GdfPaths)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
