#pragma once

#include <QString>

#include <exception>
#include <string>
#include <utility>

// A failure that carries a short code and a detail; what() is "code - message".
class CodedException : public std::exception {
public:
    CodedException(QString code, QString message)
        : code(std::move(code)),
          message(std::move(message)),
          what_((this->code + " - " + this->message).toStdString()) {}
    const char* what() const noexcept override { return what_.c_str(); }

    QString code;
    QString message;

private:
    std::string what_;
};

// A failure of the service client: a short code ("C001", "C002", ...) and a detail.
class QLCException : public CodedException {
public:
    using CodedException::CodedException;
};

// The service refused a request that needs the user's credentials or signing rights; code and
// message are the service's own.
class AuthenticationException : public CodedException {
public:
    using CodedException::CodedException;
};
