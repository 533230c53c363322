#pragma once

#include <stdexcept>
#include <string>

namespace pdf {

// Every failure of the PDF layer: a short code for callers to act on and a message for the log.
class PdfError : public std::runtime_error {
public:
    PdfError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const noexcept { return code_; }

private:
    std::string code_;
};

// Codes of PdfError.
namespace errors {
inline constexpr const char* open = "PDF.OPEN";            // not a PDF we can read
inline constexpr const char* damaged = "PDF.DAMAGED";      // objects unreadable or xref repaired
inline constexpr const char* encrypted = "PDF.ENCRYPTED";  // signing refused
inline constexpr const char* certified = "PDF.CERTIFIED";  // certification forbids changes
inline constexpr const char* page = "PDF.PAGE";            // page number out of range
inline constexpr const char* field = "PDF.FIELD";          // bad field request
inline constexpr const char* image = "PDF.IMAGE";          // appearance picture unreadable
inline constexpr const char* signatureEmpty = "PDF.SIGNATURE.EMPTY";
inline constexpr const char* signatureTooLarge = "PDF.SIGNATURE.TOO_LARGE";
}  // namespace errors

}  // namespace pdf
