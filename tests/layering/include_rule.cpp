/*
 * Checks the quoted includes of a source tree against three rules: a layer includes itself and the
 * layers below it, view folders do not include services, and folders form no include cycle. A
 * manifest gives each file its layer and each layer the ones it uses directly, from which the full
 * set of lower layers is computed. The files are read first and their includes resolved to paths
 * below src; the checks then run on that list. An exceptions file can excuse single includes, and
 * exceptions that excused nothing are failures too.
 */
#include "include_rule.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Folders that show things; they reach the services only through their machine. The viewer
// binding is the one place where the document services meet the viewer.
const std::vector<std::string> kUiFolders = {"*/view", "omni/panels", "omni/tour", "verify", "widgets", "theme"};
const std::vector<std::string> kUiFoldersAllowed = {"omni/view/binding"};
// Folders, and single files, of the services.
const std::vector<std::string> kServices = {"documents", "qlc", "signatures/service", "signatures/analysis",
                                            "core/store_service.h"};
// Folders that count as one in the cycle check: the models and the core utilities they use.
const std::map<std::string, std::string> kOneFolder = {{"core/models", "core"}};

struct Owner {
    std::string layer;
    std::string entry;
};

// text is the name as written and is part of the key for exceptions; target is the resolved path
// below src and is what the rules compare.
struct Include {
    std::string file;
    std::string text;
    std::string target;
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::vector<std::string> parts(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& p : fs::path(path))
        out.push_back(p.string());
    return out;
}

// The path is the pattern's folder or lies below it; "*" stands for any one folder name.
bool under(const std::string& path, const std::string& pattern) {
    const auto have = parts(path);
    const auto want = parts(pattern);
    // Comparison is by whole path parts, so "core" covers core/models/a.h but not core2/a.h. A
    // pattern longer than the path cannot match.
    if (want.size() > have.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != "*" && want[i] != have[i])
            return false;
    }
    return true;
}

bool underAny(const std::string& path, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return under(path, p); });
}

std::string generic(const fs::path& p) { return p.lexically_normal().generic_string(); }

// Without the merge, includes both ways between core and core/models would count as a cycle. The
// lookup is exact, so a folder below core/models is not merged.
std::string folderOf(const std::string& file) {
    const std::string folder = fs::path(file).parent_path().generic_string();
    const auto one = kOneFolder.find(folder);
    return one == kOneFolder.end() ? folder : one->second;
}

}  // namespace

std::vector<std::string> includeRuleFailures(const fs::path& src, const fs::path& manifest,
                                             const fs::path& exceptionsFile) {
    std::vector<std::string> failures;
    auto fail = [&](std::string message) { failures.push_back(std::move(message)); };

    std::map<std::string, Owner> owners;
    std::map<std::string, std::vector<std::string>> uses;
    std::map<std::string, std::string> entries;
    {
        std::ifstream in(manifest);
        if (!in)
            return {"cannot read " + manifest.string()};
        // A file line holds path, layer and entry. A layer line lists the layers it uses directly,
        // possibly none. Lines of another shape are skipped.
        for (std::string line; std::getline(in, line);) {
            const auto w = words(line);
            if (w.size() == 4 && w[0] == "file")
                owners[w[1]] = {w[2], w[3]};
            else if (w.size() >= 2 && w[0] == "layer")
                uses[w[1]] = std::vector<std::string>(w.begin() + 2, w.end());
            else if (w.size() == 3 && w[0] == "entry")
                entries[w[1]] = w[2];
        }
    }

    std::set<std::pair<std::string, std::string>> exceptions;
    {
        // An exceptions file that cannot be opened gives no lines and so no exceptions, unlike the
        // manifest, without which the check fails at once.
        std::ifstream in(exceptionsFile);
        for (std::string line; std::getline(in, line);) {
            const auto w = words(line);
            if (w.size() == 2 && w[0][0] != '#')
                exceptions.insert({w[0], w[1]});
        }
    }

    // Every layer with all the layers below it.
    std::map<std::string, std::set<std::string>> below;
    for (const auto& [layer, _] : uses) {
        std::vector<std::string> todo = uses[layer];
        while (!todo.empty()) {
            const std::string next = todo.back();
            todo.pop_back();
            // insert tells whether the layer is new, so each is expanded once and a loop in the
            // manifest still ends. If a uses b and b uses c, below[a] becomes {b, c}.
            if (below[layer].insert(next).second)
                todo.insert(todo.end(), uses[next].begin(), uses[next].end());
        }
    }

    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        const auto ext = item.path().extension();
        if (item.is_regular_file() && (ext == ".cpp" || ext == ".h"))
            files.push_back(generic(fs::relative(item.path(), src)));
    }
    // The order decides which include stands for a folder edge below, so it must not depend on the
    // directory iterator.
    std::sort(files.begin(), files.end());

    std::map<std::string, int> filesPerEntry;
    std::vector<Include> includes;
    const std::regex includeLine(R"(^\s*#\s*include\s+"([^"]+)\")");
    for (const auto& file : files) {
        const auto owner = owners.find(file);
        if (owner == owners.end()) {
            fail(file + " belongs to no layer (add its folder to a quillora_layer() in src/CMakeLists.txt)");
            continue;
        }
        ++filesPerEntry[owner->second.entry];
        std::ifstream in(src / file);
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, m, includeLine))
                continue;
            const std::string text = m[1];
            // Names are relative to src/, or to the including file's own folder.
            std::string target;
            // A name found below src wins over the same name in the file's own folder.
            if (fs::is_regular_file(src / text))
                target = generic(text);
            else if (fs::is_regular_file(src / fs::path(file).parent_path() / text))
                target = generic(fs::path(file).parent_path() / text);
            else
                continue;  // generated (moc) or outside src/
            includes.push_back({file, text, target});
        }
    }
    for (const auto& [entry, layer] : entries) {
        if (filesPerEntry[entry] == 0)
            fail(layer + " names folder " + entry + " which holds no source file");
    }

    std::set<std::pair<std::string, std::string>> usedExceptions;
    auto excepted = [&](const Include& inc) {
        // The callers ask this last, after a rule is already broken, so an exception counts as
        // used only when it was needed.
        if (!exceptions.count({inc.file, inc.text}))
            return false;
        usedExceptions.insert({inc.file, inc.text});
        return true;
    };

    // The pointers lead into includes, which must not grow from here on.
    std::map<std::pair<std::string, std::string>, const Include*> folderEdges;
    for (const auto& inc : includes) {
        const auto owner = owners.find(inc.target);
        if (owner == owners.end())
            continue;
        // This lookup cannot add an owner, since files without one were skipped before their
        // includes were read.
        const Owner& from = owners[inc.file];
        const Owner& to = owner->second;
        // Layers: only down, never up or sideways.
        if (from.layer != to.layer && !below[from.layer].count(to.layer) && !excepted(inc))
            fail(inc.file + " includes \"" + inc.text + "\": " + from.layer + " does not use " + to.layer);
        // Views: services only through their machine.
        const std::string folder = fs::path(inc.file).parent_path().generic_string();
        if (underAny(folder, kUiFolders) && !underAny(folder, kUiFoldersAllowed) && underAny(inc.target, kServices) &&
            !excepted(inc))
            fail(inc.file + " includes \"" + inc.text + "\": a view reaches the services only through its machine");
        const std::string fromFolder = folderOf(inc.file);
        const std::string toFolder = folderOf(inc.target);
        // emplace keeps the first include of a folder pair, and that one is named in the cycle
        // report and looked up in the exceptions.
        if (fromFolder != toFolder)
            folderEdges.emplace(std::make_pair(fromFolder, toFolder), &inc);
    }

    // Folders: no cycle. An edge a -> b lies on a cycle when b reaches a.
    std::map<std::string, std::set<std::string>> next;
    for (const auto& [edge, _] : folderEdges)
        next[edge.first].insert(edge.second);
    auto reaches = [&](const std::string& from, const std::string& to) {
        std::set<std::string> seen;
        std::vector<std::string> todo{from};
        while (!todo.empty()) {
            const std::string at = todo.back();
            todo.pop_back();
            if (at == to)
                return true;
            if (seen.insert(at).second)
                todo.insert(todo.end(), next[at].begin(), next[at].end());
        }
        return false;
    };
    for (const auto& [edge, inc] : folderEdges) {
        // With a -> b, b -> c and c -> a, all three edges are reported, since the search from each
        // edge's end gets back to its start.
        if (reaches(edge.second, edge.first) && !excepted(*inc))
            fail("folders " + edge.first + " and " + edge.second + " include each other: " + inc->file +
                 " includes \"" + inc->text + "\"");
    }

    // This has to come after the cycle check: an exception used just there would otherwise be
    // reported as no longer needed.
    for (const auto& e : exceptions) {
        if (!usedExceptions.count(e))
            fail("exception no longer needed, remove it: " + e.first + " " + e.second);
    }
    return failures;
}
