// The include rule: every #include "..." under src/ stays in its own layer or goes to one the
// layer uses; no two folders include each other, even by a roundabout way; every source file
// belongs to a layer and every folder a layer names holds files.
//
//   include_rule SRC_DIR LAYER_MANIFEST EXCEPTIONS
//
// The manifest is written by CMake (cmake/quillora_layers.cmake). EXCEPTIONS lists leftover
// includes that break the rule, one "<file> <include>" a line; an entry no longer needed is an
// error too, so the list can only shrink.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Owner {
    std::string layer;
    std::string entry;
};

struct Include {
    std::string file;
    std::string text;
    std::string target;
};

int failures = 0;

void fail(const std::string& message) {
    std::cout << "FAIL " << message << "\n";
    ++failures;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string generic(const fs::path& p) { return p.lexically_normal().generic_string(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: include_rule SRC_DIR LAYER_MANIFEST EXCEPTIONS\n";
        return 2;
    }
    const fs::path src = argv[1];

    std::map<std::string, Owner> owners;
    std::map<std::string, std::vector<std::string>> uses;
    std::map<std::string, std::string> entries;
    {
        std::ifstream in(argv[2]);
        if (!in) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 2;
        }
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
        std::ifstream in(argv[3]);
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
        if (!exceptions.count({inc.file, inc.text}))
            return false;
        usedExceptions.insert({inc.file, inc.text});
        return true;
    };

    // Layers: only down, never up or sideways.
    std::map<std::pair<std::string, std::string>, const Include*> folderEdges;
    for (const auto& inc : includes) {
        const auto owner = owners.find(inc.target);
        if (owner == owners.end())
            continue;
        const Owner& from = owners[inc.file];
        const Owner& to = owner->second;
        if (from.layer != to.layer && !below[from.layer].count(to.layer) && !excepted(inc))
            fail(inc.file + " includes \"" + inc.text + "\": " + from.layer + " does not use " + to.layer);
        if (from.entry != to.entry)
            folderEdges.emplace(std::make_pair(from.entry, to.entry), &inc);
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
        if (reaches(edge.second, edge.first) && !excepted(*inc))
            fail("folders " + edge.first + " and " + edge.second + " include each other: " + inc->file +
                 " includes \"" + inc->text + "\"");
    }

    for (const auto& e : exceptions) {
        if (!usedExceptions.count(e))
            fail("exception no longer needed, remove it: " + e.first + " " + e.second);
    }

    std::cout << files.size() << " files, " << includes.size() << " includes, " << failures << " failures\n";
    return failures == 0 ? 0 : 1;
}
