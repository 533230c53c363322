#pragma once

#include <QString>

#include <exception>
#include <string>

// A failure of the service client: a short code ("C001", "C002", ...) and a detail.
class QLCException : public std::exception {
public:
    QLCException(QString code, QString message)
        : code(std::move(code)),
          message(std::move(message)),
          what_((this->code + " - " + this->message).toStdString()) {}
    const char* what() const noexcept override { return what_.c_str(); }

    QString code;
    QString message;

private:
    std::string what_;
};

// The service refused a request that needs the user's credentials or signing rights; code and
// message are the service's own.
class AuthenticationException : public std::exception {
public:
    AuthenticationException(QString code, QString message)
        : code(std::move(code)),
          message(std::move(message)),
          what_((this->code + " - " + this->message).toStdString()) {}
    const char* what() const noexcept override { return what_.c_str(); }

    QString code;
    QString message;

private:
    std::string what_;
};
