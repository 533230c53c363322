#pragma once

#include <QString>

#include <array>
#include <map>

// Window size classes, each below an upper width bound.
enum class MyScreenMediaType { xs, sm, md, lg, xl, xxl };
enum class MyDisplayType { none, block };

QString toString(MyScreenMediaType type);  // "MyScreenMediaType.<name>"

// Span maps: how many of the 12 columns a cell takes at each size class.
using MySpanMap = std::map<MyScreenMediaType, int>;

struct MyScreenMedia {
    static constexpr std::array<MyScreenMediaType, 6> list{MyScreenMediaType::xs, MyScreenMediaType::sm,
                                                           MyScreenMediaType::md, MyScreenMediaType::lg,
                                                           MyScreenMediaType::xl, MyScreenMediaType::xxl};
    static double bound(MyScreenMediaType type);
    static QString name(MyScreenMediaType type);  // "xs" ... "xxl" as in span texts

    static MyScreenMediaType getTypeFromWidth(double width);
    // "xl-9 md-9 sm-9" to a span for every type, each missing one taken from the type before.
    static MySpanMap getFlexedDataFromString(const QString& text);
    static MySpanMap getFilledMedia(const MySpanMap& given, int defaultSpan = 12);
    // Cells carry no display text: every type shows them.
    static std::map<MyScreenMediaType, MyDisplayType> getDisplayDataFromString(const QString& text = {});
};
