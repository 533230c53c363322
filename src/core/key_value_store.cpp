/*
 * Keeps a JSON object in memory and mirrors it to a file. open() loads the object; setValue(),
 * remove() and clear() then build the next state apart, write it through persist() and adopt it
 * afterwards, so a write that throws leaves memory matching the file's last state. take() departs
 * from this by changing memory alone, and the change reaches the disk with the next write or
 * flush().
 */
#include "core/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

KeyValueStore::KeyValueStore(QString filePath) : filePath_(std::move(filePath)) {}

std::optional<QString> KeyValueStore::open() {
    // Emptied before anything can fail, so each path that returns a problem or throws leaves an
    // empty store, not the content of an earlier open().
    data_ = nlohmann::ordered_json::object();
    QFile file(filePath_);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + filePath_.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    file.close();

    QString problem;
    try {
        auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        if (parsed.is_object()) {
            data_ = std::move(parsed);
            return std::nullopt;
        }
        problem = QStringLiteral("the store file does not hold a JSON object");
    } catch (const nlohmann::json::exception& e) {
        problem = QString::fromUtf8(e.what());
    }

    // Keep the unreadable file for the user instead of overwriting it with the next write.
    const QString aside = corruptCopyPath();
    // QFile::rename() refuses to replace an existing file, so an older copy has to go first; just
    // the latest unreadable file is kept.
    QFile::remove(aside);
    if (!QFile::rename(filePath_, aside))
        throw std::runtime_error("cannot move aside the unreadable store " + filePath_.toStdString());
    return problem + QStringLiteral(" (kept as ") + aside + QStringLiteral(")");
}

std::optional<nlohmann::ordered_json> KeyValueStore::value(const std::string& key) const {
    auto it = data_.find(key);
    if (it == data_.end() || it->is_null())
        return std::nullopt;
    return *it;
}

bool KeyValueStore::contains(const std::string& key) const { return value(key).has_value(); }

void KeyValueStore::setValue(const std::string& key, nlohmann::ordered_json value) {
    nlohmann::ordered_json next = data_;
    next[key] = std::move(value);
    persist(next);
    data_ = std::move(next);
}

void KeyValueStore::remove(const std::string& key) {
    // An absent key returns without touching the disk.
    if (!data_.contains(key))
        return;
    nlohmann::ordered_json next = data_;
    next.erase(key);
    persist(next);
    data_ = std::move(next);
}

void KeyValueStore::clear() {
    nlohmann::ordered_json next = nlohmann::ordered_json::object();
    persist(next);
    data_ = std::move(next);
}

std::optional<nlohmann::ordered_json> KeyValueStore::take(const std::string& key) {
    auto it = data_.find(key);
    if (it == data_.end())
        return std::nullopt;
    nlohmann::ordered_json value = std::move(*it);
    // The move above leaves an empty entry behind under the key, which must go too or the next
    // write would store it.
    data_.erase(key);
    return value;
}

void KeyValueStore::flush() { persist(data_); }

void KeyValueStore::persist(const nlohmann::ordered_json& data) const {
    const QFileInfo info(filePath_);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error("cannot create the folder of " + filePath_.toStdString());
    // QSaveFile writes to a temporary file and puts it in place on commit(); a throw before that
    // leaves the former file as it was.
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + filePath_.toStdString() + ": " + file.errorString().toStdString());
    // Set before the first byte is written, so the content does not sit in a file with wider
    // default permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = data.dump(2);
    // A short write counts as a failure and skips commit(), which would otherwise replace the file
    // with cut-off JSON.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        throw std::runtime_error("cannot write " + filePath_.toStdString() + ": " + file.errorString().toStdString());
}
