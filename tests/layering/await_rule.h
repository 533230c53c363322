#pragma once

#include <filesystem>
#include <string>
#include <vector>

// g++ 12 destroys twice a temporary that is built by aggregate initialisation (a braced struct, a
// lambda that copies what it captures) in a full-expression holding co_await: a copied QString
// loses a reference it never had, and its text is freed under another owner. Such a temporary is
// named before the co_await instead. This rule finds the two shapes in source text: a lambda with
// a by-value capture, and a braced temporary (`Name{...}` or a bare `{...}` argument), in the
// full-expression around a co_await. Lambda bodies inside that expression are their own statements
// and are not looked into. Each failure reads "<file>:<line>: <what>".
std::vector<std::string> awaitRuleFailures(const std::string& file, const std::string& text);
std::vector<std::string> awaitRuleFailures(const std::vector<std::filesystem::path>& roots,
                                           const std::filesystem::path& base);
