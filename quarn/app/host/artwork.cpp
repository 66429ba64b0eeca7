// Drawing the refresh, delete and clear pictures on a 32-unit grid, at any size.
#include "quarn/app/host/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace quarn::artwork {

namespace {
// Drawn on a 32-unit grid and scaled, so every size keeps the proportions that read at 32×32.
template<class Draw>
QPixmap drawn(int size, Draw &&draw)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    return pixmap;
}
} // namespace

QPixmap refresh(int size)
{
    return drawn(size, [](QPainter &p) {
        const QColor green(0x2e, 0x8b, 0x3a);
        // An open ring with an arrowhead at its end: the classic "reload" sign.
        p.setPen(QPen(green, 4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        const QRectF ring(6, 6, 20, 20);
        p.drawArc(ring, 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(16, 1);
        head.lineTo(25, 7);
        head.lineTo(15.5, 12.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPath(head);
    });
}

QPixmap remove(int size)
{
    return drawn(size, [](QPainter &p) {
        // A red cross with a darker rim, so it reads on light and dark toolbars.
        p.setPen(QPen(QColor(0x8b, 0x10, 0x10), 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        p.setPen(QPen(QColor(0xe0, 0x30, 0x30), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
    });
}

QPixmap clear(int size)
{
    return drawn(size, [](QPainter &p) {
        // A broom: a wooden handle and a straw head, slanted as if sweeping.
        p.setPen(QPen(QColor(0x7a, 0x4a, 0x1e), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(27, 3), QPointF(15, 17));
        QPainterPath head;
        head.moveTo(13, 14);
        head.lineTo(19, 20);
        head.lineTo(12, 30);
        head.lineTo(3, 21);
        head.closeSubpath();
        p.setPen(QPen(QColor(0x9c, 0x7a, 0x10), 1.2));
        p.setBrush(QColor(0xe8, 0xc0, 0x3a));
        p.drawPath(head);
        p.setPen(QPen(QColor(0x9c, 0x7a, 0x10), 1));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(15 - i * 2.2, 18 + i * 0.6), QPointF(10.5 - i * 2.2, 27 - i * 0.8));
        p.setPen(QPen(QColor(0xc0, 0x40, 0x30), 2.5));
        p.drawLine(QPointF(12.5, 14.5), QPointF(18.5, 20.5));
    });
}

} // namespace quarn::artwork
