#pragma once

#include "theme/icons.h"

#include <QRgb>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The title row of a tab: the title in upper case (titleKey while count is not 0, else
// emptyKey) with its tooltip; while count is above 0 also "(count)" and a command icon that
// calls onTap. The entries are spread to both ends of the row.
QWidget* tabTitle(const QString& emptyKey, const QString& titleKey, const QString& titleTooltipKey,
                  const QString& commandTooltipKey, int count, const IconGlyph& icon, std::optional<QRgb> iconColor,
                  std::function<void()> onTap, QWidget* parent = nullptr);
