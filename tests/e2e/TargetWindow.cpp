// A window with one text field, for the end-to-end test: every change of the field is written
// to the file named on the command line, so the test reads what a paste delivered.

#include <QApplication>
#include <QLineEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

void writeText(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The test finds this window by its class.
    QApplication::setApplicationName(QStringLiteral("tavrel-target"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: tavrel-target OUTPUT-FILE\n", stderr);
        return 2;
    }
    const QString& path = arguments.at(1);
    writeText(path, {});

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavrel target"));
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [path](const QString& text) { writeText(path, text); });
    window.resize(420, 80);
    window.show();
    return QApplication::exec();
}
