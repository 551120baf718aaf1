/*
 * Builds a fixed column of labels with a close button below it. The constructor creates all
 * widgets once and fills in English texts; setInterfaceTexts and setDesktopSection later only
 * replace the texts, and the layout resizes the dialog to fit. The object names let the widgets be
 * found from outside the class.
 */
#include "ui/AboutDialog.h"

#include "model/AppName.h"
#include "model/AppVersion.h"
#include "ui/SymbolIcon.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSide = 64;
// Wide enough for most lines of the desktop section in every language.
constexpr int textWidth = 420;

QLabel* centredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing the format, so characters such as < appear as written.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
    , m_version(centredLabel(QString(), this))
    , m_desktopTitle(new QLabel(this))
    , m_desktopLines(new QLabel(this)) {
    setWindowTitle(appName);
    const QIcon icon =
        SymbolIcon::icon(QStringLiteral("doc.on.clipboard"), palette().color(QPalette::WindowText));
    setWindowIcon(icon);

    auto* image = new QLabel(this);
    image->setPixmap(icon.pixmap(iconSide, iconSide));
    image->setAlignment(Qt::AlignCenter);
    auto* name = centredLabel(appName, this);
    name->setObjectName(QStringLiteral("name"));
    QFont nameFont = name->font();
    // A size in pixels does not follow the point size of the user's font.
    nameFont.setPixelSize(18);
    nameFont.setWeight(QFont::Bold);
    name->setFont(nameFont);
    m_version->setObjectName(QStringLiteral("version"));
    auto* creditsLabel = centredLabel(credits, this);
    creditsLabel->setObjectName(QStringLiteral("credits"));
    creditsLabel->setWordWrap(true);
    // A wrapped label has no natural width; fixing it makes the height follow from the text alone.
    creditsLabel->setFixedWidth(textWidth);
    m_desktopTitle->setObjectName(QStringLiteral("desktopTitle"));
    m_desktopTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = m_desktopTitle->font();
    titleFont.setWeight(QFont::Bold);
    m_desktopTitle->setFont(titleFont);
    m_desktopLines->setObjectName(QStringLiteral("desktopLines"));
    m_desktopLines->setTextFormat(Qt::PlainText);
    m_desktopLines->setWordWrap(true);
    m_desktopLines->setFixedWidth(textWidth);
    m_desktopLines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes a click emit rejected, which closes the dialog. The title is empty
    // until setInterfaceTexts fills it.
    m_closeButton = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    // Has to come after the button is made, because it writes to m_closeButton, which is null
    // before that.
    setInterfaceTexts(QStringLiteral("Version"), QStringLiteral("Close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(image);
    layout->addWidget(name);
    layout->addWidget(m_version);
    layout->addWidget(creditsLabel);
    // A quarter of the icon's side, 64 / 4 = 16 pixels, sets the desktop section apart.
    layout->addSpacing(iconSide / 4);
    layout->addWidget(m_desktopTitle);
    layout->addWidget(m_desktopLines);
    layout->addWidget(buttons);
    // The dialog keeps to the layout's size hint: it grows or shrinks when a text changes, and the
    // user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutDialog::setInterfaceTexts(const QString& versionWord, const QString& closeTitle) {
    m_version->setText(versionWord + u' ' + appVersion);
    m_closeButton->setText(closeTitle);
}

void AboutDialog::setDesktopSection(const QString& title, const QStringList& lines) {
    m_desktopTitle->setText(title);
    // One label holds all the lines, so the user can select across them. Each call replaces the
    // previous section, and an empty list clears it.
    m_desktopLines->setText(lines.join(u'\n'));
}
