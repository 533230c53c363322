#pragma once

#include "core/models/signature_layout.h"

#include <QRgb>
#include <QString>
#include <QWidget>

// The ten text patterns of a signature's text, in this order; each shows (and is, as a template)
// the translation of "sett.signatures.txt.pattern.NN".
enum class PatternDiFirma {
    patter01,
    patter02,
    patter03,
    patter04,
    patter05,
    patter06,
    patter07,
    patter08,
    patter09,
    patter10
};
// "PatternDiFirma." followed by the value's name.
QString patternDiFirmaText(PatternDiFirma pattern);
struct PatternDiFirmaExt {
    static QString name(PatternDiFirma pattern);
};

// The six fonts the signer's name can be drawn in as a picture, each by its family.
enum class FontImgText { fontSolonic, fontNanum, fontDancing, fontYellowtail, fontItaliano, fontCaveat };
QString fontImgTextFamily(FontImgText font);
// "FontImgText." followed by the value's name.
QString fontImgTextText(FontImgText font);

// Building blocks of the signature preferences panel (the preference view's tabs, not the right
// pane's): the previews of the saved preferences and one tile per layout. They read the signer
// when built and answer taps with workspace events. Named as the panel names it.
class TabsComponent {
public:
    static TabsComponent& instance();
    static void resetInstance();

    // The previews, one per saved preference, rebuilt from the workspace's states.
    QWidget* buildListPreviewPreference(QWidget* parent = nullptr);
    // The tile of one layout; nothing (nullptr) when its preview has not been built.
    QWidget* buildSelectecPref(SignatureLayout layout, QWidget* parent = nullptr);

    // The frame of the preview of key: green when chosen, purple while an edit is pending, else grey.
    static QRgb previewFrameColor(const QString& key);
    // The tile of layout is the one of the preference shown.
    static bool isCurrentLayout(SignatureLayout layout);

private:
    TabsComponent() = default;
};
