/*
 * Writes small source trees to a temporary folder, runs includeRuleFailures over them and compares
 * what it reports with what each case names, then runs the same check over the project's own src
 * folder. The data path is kCases, then run(), which lays out the files, builds the manifest with
 * ownerOf() and deletes the tree again. Cases match on parts of messages and also on the number of
 * failures, so a missing failure and a surplus one both show.
 */
#include "include_rule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// Matches by substring, so a case can name just the telling part of a failure and leave out the
// rest of its wording.
bool contains(const std::vector<std::string>& failures, const std::string& part) {
    for (const auto& f : failures) {
        if (f.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Ends each entry with a newline, so the same text serves as the body of the exceptions file and
// as a readable list in a failed assertion.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// A small tree of three layers: core (core, core/models) <- state (*/bloc) <- ui (*/view, the
// binding folder, omni/panels, widgets), with documents beside core as a service.
struct RuleCase {
    const char* name;
    // Each file with the files it includes.
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::string> exceptions;
    // What the failures must name; none: the tree keeps the rule.
    std::vector<std::string> expected;
};

// Gives the layer and the manifest entry that claim a file, judged by its folder alone. Both core
// folders go under the one entry "core", and the case about the models expects no failure when
// they include each other.
std::pair<std::string, std::string> ownerOf(const std::string& file) {
    const std::string folder = fs::path(file).parent_path().generic_string();
    if (folder == "core" || folder == "core/models")
        return {"core", "core"};
    if (folder == "documents")
        return {"documents", "documents"};
    if (folder == "omni/view/binding")
        return {"ui", "omni/view/binding"};
    if (folder.ends_with("/bloc"))
        return {"state", "*/bloc"};
    if (folder.ends_with("/view"))
        return {"ui", "*/view"};
    if (folder == "omni/panels" || folder == "widgets")
        return {"ui", folder};
    // Two empty strings mean that no layer claims the folder, as for tools/helper.cpp.
    return {};
}

std::vector<std::string> run(const RuleCase& c) {
    // mkdtemp overwrites the six X in place, so it needs a writable string; it also creates the
    // folder under a fresh name, so runs side by side do not meet.
    std::string pattern = (fs::temp_directory_path() / "include-rule-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    std::string manifest;
    for (const auto& [file, includes] : c.files) {
        // An ofstream creates a file but not its folders, so these must exist first.
        fs::create_directories((root / "src" / file).parent_path());
        std::ofstream out(root / "src" / file);
        for (const auto& inc : includes)
            out << "#include \"" << inc << "\"\n";
        const auto [layer, entry] = ownerOf(file);
        // An unowned file is written to disk but gets no manifest line, which is how the "no
        // layer" case comes about.
        if (!layer.empty())
            manifest += "file " + file + " " + layer + " " + entry + "\n";
    }
    // Each line names a layer and then the ones it uses. ui names just state, yet "down the
    // layers" lets omni/view include core/log.h, so use has to be followed on through state and
    // documents to core.
    manifest += "layer core\nlayer documents core\nlayer state documents\nlayer ui state\n";
    // The unnamed streams close at the end of their statements, so both files are complete before
    // the check reads them.
    std::ofstream(root / "manifest.txt") << manifest;
    std::ofstream(root / "exceptions.txt") << "# leftovers\n" << join(c.exceptions);
    auto failures = includeRuleFailures(root / "src", root / "manifest.txt", root / "exceptions.txt");
    fs::remove_all(root);
    return failures;
}

// In the three-folder case auth takes dash, dash takes omni and omni takes auth: no pair includes
// each other directly, yet each link of the ring is expected as its own failure. In the exceptions
// case the first entry silences the tabs.cpp include and the second matches nothing, so the one
// failure is about the second.
const RuleCase kCases[] = {
    {"down the layers",
     {{"core/log.h", {}},
      {"documents/stack.h", {"core/log.h"}},
      {"omni/bloc/machine.h", {"documents/stack.h", "core/log.h"}},
      {"omni/view/page.cpp", {"omni/bloc/machine.h", "core/log.h"}}},
     {},
     {}},
    {"up a layer",
     {{"core/log.h", {"omni/bloc/machine.h"}}, {"omni/bloc/machine.h", {}}},
     {},
     {"core does not use state"}},
    {"two folders of one layer that include each other",
     {{"auth/bloc/login.cpp", {"dash/bloc/menus.h"}},
      {"dash/bloc/menus.h", {}},
      {"dash/bloc/menus.cpp", {"omni/bloc/events.h"}},
      {"omni/bloc/events.h", {}},
      {"omni/bloc/menus.cpp", {"auth/bloc/events.h"}},
      {"auth/bloc/events.h", {}}},
     {},
     {"folders auth/bloc and dash/bloc include each other", "folders dash/bloc and omni/bloc include each other",
      "folders omni/bloc and auth/bloc include each other"}},
    {"a folder and the one inside it",
     {{"omni/view/page.cpp", {"omni/view/binding/viewers.h"}},
      {"omni/view/binding/viewers.h", {"omni/view/handle.h"}},
      {"omni/view/handle.h", {}}},
     {},
     {"folders omni/view and omni/view/binding include each other",
      "folders omni/view/binding and omni/view include each other"}},
    {"the models and the core they use count as one folder",
     {{"core/engine.cpp", {"core/models/signer.h"}}, {"core/models/signer.h", {"core/log.h"}}, {"core/log.h", {}}},
     {},
     {}},
    {"a view including a service",
     {{"omni/panels/tabs.cpp", {"documents/stack.h"}},
      {"widgets/overlay.cpp", {"documents/stack.h"}},
      {"auth/view/page.cpp", {"core/store_service.h", "core/log.h"}},
      {"documents/stack.h", {}},
      {"core/store_service.h", {}},
      {"core/log.h", {}}},
     {},
     {"omni/panels/tabs.cpp includes \"documents/stack.h\": a view reaches the services only through its machine",
      "widgets/overlay.cpp includes \"documents/stack.h\"", "auth/view/page.cpp includes \"core/store_service.h\""}},
    {"the viewer binding and the machines reach the services",
     {{"omni/view/binding/viewers.cpp", {"documents/stack.h"}},
      {"omni/bloc/machine.cpp", {"documents/stack.h", "core/store_service.h"}},
      {"documents/stack.h", {}},
      {"core/store_service.h", {}}},
     {},
     {}},
    {"a listed exception, and one no longer needed",
     {{"omni/panels/tabs.cpp", {"documents/stack.h"}}, {"documents/stack.h", {}}},
     {"omni/panels/tabs.cpp documents/stack.h", "omni/panels/old.cpp documents/stack.h"},
     {"exception no longer needed, remove it: omni/panels/old.cpp documents/stack.h"}},
    {"a file of no layer", {{"tools/helper.cpp", {}}}, {}, {"tools/helper.cpp belongs to no layer"}},
};

}  // namespace

TEST(IncludeRule, Cases) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto failures = run(c);
        for (const auto& e : c.expected)
            EXPECT_TRUE(contains(failures, e)) << "missing: " << e;
        // The count catches failures that no case line names; for a case that expects none, this
        // is the whole check.
        EXPECT_EQ(failures.size(), c.expected.size()) << join(failures);
    }
}

TEST(IncludeRule, LayersAndFolders) {
    // The folder macro must expand to a string literal, since it is joined to the rest of the path
    // by literal concatenation.
    const auto failures = includeRuleFailures(QUILLORA_SOURCE_DIR "/src", QUILLORA_LAYER_MANIFEST,
                                              QUILLORA_SOURCE_DIR "/tests/layering/include_exceptions.txt");
    EXPECT_TRUE(failures.empty()) << join(failures);
}
