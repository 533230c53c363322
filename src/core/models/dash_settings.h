#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

// One menu switch of the settings document.
struct DashMenu {
    QString key;
    bool enable = true;
    bool active = true;
    bool visible = true;

    // nullptr or null: the whole object is missing (every flag true). In a present object "key"
    // is a required string and a missing flag is false.
    static DashMenu fromJson(const nlohmann::ordered_json* object);
    nlohmann::ordered_json toJson() const;
};

// The "dash" section: dashboard entries and workspace layout entries, in document order.
struct DashSettings {
    QList<DashMenu> dashmenu;
    QList<DashMenu> omnimenu;

    // nullptr or null: both lists empty. A present object must hold both lists as arrays.
    static DashSettings fromJson(const nlohmann::ordered_json* object);
    nlohmann::ordered_json toJson() const;

    // Some dashboard entry has this key and is visible.
    bool visible(const QString& key) const;
};
