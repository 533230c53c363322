#pragma once

#include <exception>
#include <string>
#include <utility>

namespace cms {

// Failure of signature checking: "000-SE" validation failed, "001-SE" not a signed-data
// message, "003-SE" unexpected failure while checking a signer.
class SignatureException : public std::exception {
public:
    SignatureException(std::string code, std::string message) : code_(std::move(code)), message_(std::move(message)) {}

    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string code_;
    std::string message_;
};

}  // namespace cms
