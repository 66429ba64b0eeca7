// The window's font (with stand-ins, so that Chinese never shows as boxes) and its drawn icon.
#include "windowlook.h"

#include "texts.h"

#include <QPainter>
#include <QPixmap>

namespace logonspy::windowlook {

QFont windowFont()
{
    const QString family = QString::fromUtf16(texts::FontFamily);
    // Families that carry the same glyphs, best first; Qt takes the first one installed.
    static const bool substituted = [&] {
        QFont::insertSubstitutions(family, {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                                            QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
                                            QStringLiteral("AR PL UMing CN"), QStringLiteral("Droid Sans Fallback")});
        return true;
    }();
    (void)substituted;
    QFont font(family, 9, QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

namespace {
// A padlock over a monitor: the logon lock of a workstation. Only colours of the classic
// 16-colour palette are used.
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const qreal u = size / 16.0;
    p.scale(u, u);
    p.setPen(QPen(QColor(0, 0, 0), 1.0 / u));
    // Monitor
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(QRectF(0.5, 1.5, 12, 9));
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(QRectF(1.5, 2.5, 10, 7));
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(QRectF(4.5, 10.5, 4, 2));
    // Padlock
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(128, 128, 0), 1.4));
    p.drawArc(QRectF(9.3, 6.5, 4.4, 5), 0, 180 * 16);
    p.setPen(QPen(QColor(0, 0, 0), 1.0 / u));
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(QRectF(8.5, 9.0, 6.0, 6.0));
    p.setBrush(QColor(0, 0, 0));
    p.drawRect(QRectF(11.0, 11.0, 1.0, 2.0));
    return pixmap;
}
} // namespace

QIcon windowIcon()
{
    QIcon icon;
    icon.addPixmap(drawIcon(16));
    icon.addPixmap(drawIcon(32));
    return icon;
}

} // namespace logonspy::windowlook
