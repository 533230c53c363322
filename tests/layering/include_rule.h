#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The include rule: every #include "..." under src/ stays in its own layer or goes to one the
// layer uses; no two folders include each other, even by a roundabout way; the folders that show
// things reach no service but through their machine; every source file belongs to a layer and
// every folder a layer names holds files.
//
// The manifest is written by CMake (cmake/quillora_layers.cmake). The exceptions list leftover
// includes that break the rule, one "<file> <include>" a line; an entry no longer needed is an
// error too, so the list can only shrink.
std::vector<std::string> includeRuleFailures(const std::filesystem::path& src, const std::filesystem::path& manifest,
                                             const std::filesystem::path& exceptions);
