#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

// A JSON-file key-value store: one JSON object in one file, written through on every change.
// Writes replace the file atomically and leave it readable by the user only.
class KeyValueStore {
public:
    explicit KeyValueStore(QString filePath);

    // Reads the file; a missing file is an empty store. A file that is not a JSON object is moved
    // aside (kept as "<file>.corrupt") so nothing is lost, the store starts empty and the reason is
    // returned. Throws only when the file exists but cannot be read or moved aside.
    std::optional<QString> open();

    const QString& filePath() const { return filePath_; }
    QString corruptCopyPath() const { return filePath_ + QStringLiteral(".corrupt"); }

    // Absent keys and JSON null both read as none.
    std::optional<nlohmann::ordered_json> value(const std::string& key) const;
    bool contains(const std::string& key) const;

    // Each change is written to disk before it returns; throws std::runtime_error when the file
    // cannot be written (the in-memory value is then left as it was).
    void setValue(const std::string& key, nlohmann::ordered_json value);
    void remove(const std::string& key);
    void clear();
    // Takes key out of the store in memory only: none when it was absent, else its value (null
    // included). No later write carries it; flush() writes the store without it at once.
    std::optional<nlohmann::ordered_json> take(const std::string& key);
    // Writes the store as it is in memory; throws std::runtime_error when the file cannot be written.
    void flush();

    const nlohmann::ordered_json& all() const { return data_; }

private:
    void persist(const nlohmann::ordered_json& data) const;

    QString filePath_;
    nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
};
