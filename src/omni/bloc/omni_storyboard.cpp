/*
 * Builds one process-wide, read-only pair of parallel lists: the onboarding keys, in a fixed
 * order, and a numbered focus node label for each. The labels come from positions alone, so moving
 * or inserting a key shifts the label of every key after it.
 */
#include "omni/bloc/omni_storyboard.h"

const OmniStoryboard& OmniStoryboard::instance() {
    static const OmniStoryboard storyboard;
    return storyboard;
}

OmniStoryboard::OmniStoryboard()
    : focusKeys{QStringLiteral("onboard.omni.intro.nodoc"),        QStringLiteral("onboard.omni.header.menu"),
                QStringLiteral("onboard.omni.header.preferences"), QStringLiteral("onboard.omni.preferences.list"),
                QStringLiteral("onboard.omni.preferences.edit"),   QStringLiteral("onboard.omni.preferences.layout"),
                QStringLiteral("onboard.omni.preferences.img"),    QStringLiteral("onboard.omni.preferences.text"),
                QStringLiteral("onboard.omni.preferences.other"),  QStringLiteral("onboard.omni.preferences.restore"),
                QStringLiteral("onboard.omni.intro.yesdoc"),       QStringLiteral("onboard.omni.top.upload"),
                QStringLiteral("onboard.omni.top.addfield"),       QStringLiteral("onboard.omni.top.addp7m"),
                QStringLiteral("onboard.omni.top.gotofolder"),     QStringLiteral("onboard.omni.top.undo"),
                QStringLiteral("onboard.omni.top.save"),           QStringLiteral("onboard.omni.top.complete")} {
    for (int i = 0; i < focusKeys.size(); ++i)
        focusNodes.append(QStringLiteral("Onboarding Focus Node ") + QString::number(i));
}

int OmniStoryboard::getIndex(const QString& key) const {
    // indexOf() gives -1 for a missing key, which becomes the last position. With the 18 keys here
    // an unknown key yields 17, the same answer as "onboard.omni.top.complete".
    const int i = static_cast<int>(focusKeys.indexOf(key));
    return i < 0 ? static_cast<int>(focusKeys.size()) - 1 : i;
}
