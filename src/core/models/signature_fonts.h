#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The fonts the program ships for the signature appearance, compiled into the resources as
// ":/fonts/<Name>.<ext>". The preference panel offers them by our own names ("Salonica",
// "Dancing", ...); the font files report other family names ("Great Vibes", "Dancing Script",
// ...), so drawing code asks family() for the name Qt knows. The text lines use one sans font.
class SignatureFonts {
public:
    // Loads every shipped font on first use. Needs a QGuiApplication.
    static SignatureFonts& instance();

    // The names the preference panel offers, in its order.
    static const QStringList& names();

    // The family Qt reports for one of names(); any other text is returned as it stands, so a
    // family that the settings document names and the program does not ship still reaches Qt.
    QString family(const QString& name) const;
    // Family of the text lines.
    QString textFamily() const;
    // Whether the named font was found in the resources and accepted by Qt.
    bool isLoaded(const QString& name) const;

private:
    SignatureFonts();
    QHash<QString, QString> families_;
};
