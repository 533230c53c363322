/*
 * Turns a window width into a size class and expands short span texts into one span for each
 * class. The numeric value of the class indexes both tables, so their order must match the enum.
 * Lookups and filling walk the list from narrow to wide.
 */
#include "widgets/my_screen_media.h"

#include <QStringList>

namespace {
// Exclusive upper bounds: a width of 575 is xs, 576 is already sm.
constexpr double kBounds[] = {576, 768, 1200, 1400, 1800, 4000};
const char* const kNames[] = {"xs", "sm", "md", "lg", "xl", "xxl"};
int index(MyScreenMediaType type) { return static_cast<int>(type); }
}  // namespace

QString toString(MyScreenMediaType type) { return QStringLiteral("MyScreenMediaType.") + MyScreenMedia::name(type); }

double MyScreenMedia::bound(MyScreenMediaType type) { return kBounds[index(type)]; }

QString MyScreenMedia::name(MyScreenMediaType type) { return QLatin1String(kNames[index(type)]); }

MyScreenMediaType MyScreenMedia::getTypeFromWidth(double width) {
    for (MyScreenMediaType type : list) {
        if (bound(type) > width)
            return type;
    }
    // A width of 4000 or more passes the last bound and still counts as xxl.
    return MyScreenMediaType::xxl;
}

MySpanMap MyScreenMedia::getFlexedDataFromString(const QString& text) {
    MySpanMap spans;
    for (const QString& token : text.split(QLatin1Char(' '))) {
        // "xxl-6" also contains "xl": a type whose rest is no number gives way to the next.
        for (MyScreenMediaType type : list) {
            const QString n = name(type);
            if (!token.contains(n))
                continue;
            QString rest = token;
            // For "xxl-6", the type xl leaves "x6", which is no number; xxl then leaves "6".
            rest.remove(n + QLatin1Char('-'));
            bool ok = false;
            const int span = rest.toInt(&ok);
            if (ok) {
                spans[type] = span;
                break;
            }
        }
    }
    return getFilledMedia(spans);
}

MySpanMap MyScreenMedia::getFilledMedia(const MySpanMap& given, int defaultSpan) {
    MySpanMap filled;
    // Types before the first given one take the default: "md-6" yields 12 for xs and sm, then 6
    // from md up.
    int previous = defaultSpan;
    for (MyScreenMediaType type : list) {
        const auto it = given.find(type);
        previous = it != given.end() ? it->second : previous;
        filled[type] = previous;
    }
    return filled;
}

std::map<MyScreenMediaType, MyDisplayType> MyScreenMedia::getDisplayDataFromString(const QString&) {
    std::map<MyScreenMediaType, MyDisplayType> display;
    for (MyScreenMediaType type : list)
        display[type] = MyDisplayType::block;
    return display;
}
