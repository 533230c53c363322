#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// A ".properties" text: key=value (or key:value, key value) lines, "#" and "!" comments, a
// backslash at the end of a line continues it, and the usual escapes (\n, \t, \uXXXX ...).
class PropertiesReader {
public:
    // Throws std::runtime_error on a malformed escape.
    static QHash<QString, QString> parse(const QString& text);
};

// The program's configuration: the built-in asset, or the file named by QUILLORA_ENVIRONMENT,
// which replaces it whole. Read on first use.
//
// Keys: "version.api", "discovery.url", "lang.default", "jwt.verify.key", "log.export.key",
// "log.export.nonce", "tls.ca.file", and the optional "verify.url", "support.url", "guide.url".
class EnvironmentProperties {
public:
    static EnvironmentProperties& instance();
    // Tests: read again on next use (after changing QUILLORA_ENVIRONMENT).
    static void resetInstance();

    static QString builtInPath() { return QStringLiteral(":/brand/assets/data/environment.properties"); }

    // The value of key, or nullopt when the key is absent.
    std::optional<QString> value(const QString& key) const;
    // The value trimmed, or the fallback when absent or blank.
    QString text(const QString& key, const QString& fallback = {}) const;

    // The file read, and whether it could be read and parsed.
    QString sourcePath() const { return source_; }
    bool loaded() const { return loaded_; }

private:
    EnvironmentProperties();
    QString source_;
    bool loaded_ = false;
    QHash<QString, QString> values_;
};
