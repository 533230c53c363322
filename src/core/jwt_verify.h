#pragma once

#include <nlohmann/json.hpp>

// Utils::jwtVerify (core/utils.h) is defined in jwt_verify.cpp beside the record it gives.

// The outcome of jwtVerify. Only a valid token gives its claims through verifiedPayload(); the
// decoded but unchecked claims must be asked for by name.
class DecodedJwt {
public:
    enum class Status { valid, expired, invalid };

    Status status() const { return status_; }
    bool isValid() const { return status_ == Status::valid; }
    const nlohmann::ordered_json& header() const { return header_; }
    // Throws std::logic_error when the token did not verify.
    const nlohmann::ordered_json& verifiedPayload() const;
    // The claims as decoded, with "status" "expired" or "invalid" when the token did not verify.
    const nlohmann::ordered_json& unverifiedPayload() const { return payload_; }

private:
    friend class Utils;
    Status status_ = Status::invalid;
    nlohmann::ordered_json header_;
    nlohmann::ordered_json payload_;
};
