#pragma once

// The rectangle of a field in page units (PDF points). With right == -1 it is top/left/width/height
// on the page as displayed (rotation applied): fields to sign and level boxes. Otherwise it is an
// existing signature's left/top/right/bottom on the unrotated page, and width/height are unused.
struct PdfFieldPos {
    int _page = 0;  // 1-based; 0 for a field that is never drawn
    double top = -1;
    double left = -1;
    double width = 150;
    double height = 45;
    double right = -1;
    double bottom = -1;

    void setPosition(double newTop, double newLeft) {
        top = newTop;
        left = newLeft;
    }
    void setWH(double newWidth, double newHeight) {
        width = newWidth;
        height = newHeight;
        right = -1;
        bottom = -1;
    }
    // Top first, then left.
    void setLTWH(double newTop, double newLeft, double newWidth, double newHeight) {
        setPosition(newTop, newLeft);
        setWH(newWidth, newHeight);
    }
    double getHeight() const { return height; }

    bool operator==(const PdfFieldPos&) const = default;
};
