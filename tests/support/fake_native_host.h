/*
 * Stands in for the native side in tests. The constructor makes the object the NativeHost instance
 * and the destructor sets the instance to null, so the answers are reachable only in between.
 * Calls are logged in requests, while openAs and getSystemProxy take their answers from public
 * fields that a test sets beforehand.
 */
#pragma once

#include "platform/native_host.h"

#include <QStringList>

// A native host with canned answers; installed while the object lives.
class FakeNativeHost final : public NativeHost {
public:
    FakeNativeHost() { NativeHost::setInstance(this); }
    ~FakeNativeHost() override { NativeHost::setInstance(nullptr); }
    FakeNativeHost(const FakeNativeHost&) = delete;
    FakeNativeHost& operator=(const FakeNativeHost&) = delete;

    QCoro::Task<QString> openAs() override {
        // Recorded before the failure check, so a call that throws still shows up in requests.
        requests.append(QStringLiteral("openAs"));
        if (failOpenAs)
            throw NativeHostException("no host side for openAs");
        co_return QString(openedFile);  // a copy: co_return moves from a named member
    }
    QCoro::Task<QString> openFinder(QString path) override {
        requests.append(QStringLiteral("openFinder ") + path);
        co_return QString();
    }
    QCoro::Task<std::optional<nlohmann::ordered_json>> getSystemProxy() override {
        requests.append(QStringLiteral("getSystemProxy"));
        co_return std::optional<nlohmann::ordered_json>(systemProxy);
    }

    QString openedFile;
    bool failOpenAs = false;
    std::optional<nlohmann::ordered_json> systemProxy;
    QStringList requests;
};
