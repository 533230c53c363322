/*
 * Maps each workspace command or menu role to its glyph in the shared brand image set. It returns
 * a reference, so the glyph is not copied here.
 */
#include "theme/web_icons.h"

#include "theme/brand_image.h"

const IconGlyph& webIconGlyph(WebIcon icon) {
    const BrandImage& images = BrandImage::instance();
    switch (icon) {
        case WebIcon::menu:
            return images.menu;
        case WebIcon::cloudUpload:
            return images.cloudUpload;
        case WebIcon::editDocument:
            return images.editDocument;
        case WebIcon::timestamp:
            return images.timestamp;
        case WebIcon::zoomIn:
            return images.zoomIn;
        case WebIcon::zoomOut:
            return images.zoomOut;
        case WebIcon::save:
            return images.save;
        case WebIcon::sidePanel:
            return images.sidePanel;
        case WebIcon::info:
            return images.information;
        case WebIcon::liveHelp:
            return images.guide;
        case WebIcon::support:
            return images.support;
        case WebIcon::login:
            return images.login;
        case WebIcon::logout:
            return images.logout;
    }
    // The switch has no default, which lets a compiler warn about an unhandled enumerator; a value
    // outside the listed cases gets the menu glyph.
    return images.menu;
}
