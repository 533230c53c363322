#pragma once

#include <QFont>
#include <QString>

enum class IconFont { material, materialOutlined, materialRound, lucide, custom };

// The text and icon fonts the program ships, registered once from the resources so that every
// machine, and every offscreen test, measures text with the same faces.
class Fonts {
public:
    static constexpr const char* kPoppins = "Poppins";
    static constexpr const char* kIbmPlexSans = "IBM Plex Sans";

    // Registers every shipped face; later calls do nothing. Returns false when a face failed.
    static bool load();
    // The family that holds family's face of weight (100-900). The shipped text faces register
    // each weight as a family of its own ("Poppins Medium"), under which alone Qt finds that
    // weight; other families, and weights not shipped, give family itself.
    static QString faceFamily(const QString& family, int weight);
    // The family name of an icon font (empty for the custom pictures, which are SVG).
    static QString iconFamily(IconFont font);
};
