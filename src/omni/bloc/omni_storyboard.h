#pragma once

#include <QStringList>

// The workspace's onboarding keys, in order, and one focus node label per key. No onboarding
// view exists; the preferences panel marks its sections with the nodes of four keys.
class OmniStoryboard {
public:
    static const OmniStoryboard& instance();

    // Position of the first entry equal to key; the last position when none is.
    int getIndex(const QString& key) const;

    QStringList focusKeys;
    // "Onboarding Focus Node " and the position, one per key.
    QStringList focusNodes;

private:
    OmniStoryboard();
};
