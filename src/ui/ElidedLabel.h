#pragma once

#include "model/TextFolding.h"

#include <QList>
#include <QString>
#include <QWidget>

// A one-line label that truncates its text at the tail to fit its width.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The text as painted at the current width.
    QString shownText() const;
    // Stretches of the text drawn on a highlight, such as where a search found its words.
    void setMarks(QList<TextFolding::Range> marks);
    const QList<TextFolding::Range>& marks() const { return m_marks; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintMarked(QPainter& painter, const QString& shown);

    QString m_text;
    QList<TextFolding::Range> m_marks;
};
