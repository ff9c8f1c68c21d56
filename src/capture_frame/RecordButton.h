#pragma once

#include <QPushButton>

// A square icon button of the record toolbar. Checked and unchecked look alike.
// GUI thread only.
class RecordButton : public QPushButton
{
    Q_OBJECT
public:
    // `key` is not used; the record toolbar has no letters.
    RecordButton(QChar glyph, const QString& hint, QChar key, bool checkable, QWidget* parent);

    void setGlyph(QChar glyph);
    QChar glyph() const { return m_glyph; }
    QString hint() const { return m_hint; }

    // The look the three record-toolbar buttons share; %1–%4 colours, %5 the corner radius.
    static QString styleTemplate(bool withChecked);
    static QString styleSheetFor(bool withChecked);
    // The look of the two painted buttons (start and countdown): size, bold text, no icon.
    static void applyDialLook(QPushButton* button);
    // The square their disc or ring is painted in: 0.7 of the height, centred.
    static QRect dialSquare(const QWidget* button);

private:
    QChar m_glyph;
    QString m_hint;
};
