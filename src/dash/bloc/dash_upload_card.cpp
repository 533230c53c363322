/*
 * Supplies the log name of a card type and the ready-made card for it. generic() stores type and
 * height first and then fills in title, subtitle, action label and icon by type, with fixed
 * Italian texts that do not pass through translation.
 */
#include "dash/bloc/dash_upload_card.h"

QString dashUploadCardTypeText(DashUploadCardType type) {
    // Indexed by the enum's number, so the order must match the enumerators and a new one needs
    // its name here; index 1 gives "DashUploadCardType.sign".
    static const char* const names[] = {"none", "sign", "send", "verify"};
    return QStringLiteral("DashUploadCardType.") + QLatin1String(names[static_cast<int>(type)]);
}

DashUploadCard DashUploadCard::generic(DashUploadCardType type, double cardHeight) {
    DashUploadCard card;
    card.type = type;
    card.cardHeight = cardHeight;
    switch (type) {
        case DashUploadCardType::sign:
            card._title = QStringLiteral("Carica e firma");
            card._subTitle = QStringLiteral("Carica uno o più documenti e firma");
            card._actionLabel = QStringLiteral("SIGN");
            card._icon = MenuIcon::named(QStringLiteral("file-open"));
            break;
        case DashUploadCardType::send:
            card._title = QStringLiteral("Carica e spedisci");
            card._subTitle = QStringLiteral("Carica uno o più documenti e inviali a chi vuoi");
            card._actionLabel = QStringLiteral("SEND");
            card._icon = MenuIcon::glyph(62642);
            break;
        case DashUploadCardType::verify:
            card._title = QStringLiteral("Carica e verifica");
            card._subTitle = QStringLiteral("Carica uno o più documenti e verifica le firme");
            card._actionLabel = QStringLiteral("VERIFY");
            card._icon = MenuIcon::glyph(61938);
            break;
        // Keeps the card's default texts and icon; only type and height are set.
        case DashUploadCardType::none:
            break;
    }
    return card;
}
