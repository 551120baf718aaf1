#include "model/DefaultsStore.h"
#include "model/Preferences.h"

#include <QTemporaryDir>
#include <QTest>

class TestPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRun();
    void historyCapacity_data();
    void historyCapacity();
    void autoPaste();
    void readsAfreshAtEveryUse();

private:
    QTemporaryDir m_dir;
};

void TestPreferences::firstRun() {
    const DefaultsStore defaults(m_dir.filePath(u"first.conf"_qs));
    const Preferences preferences(defaults);
    QCOMPARE(preferences.historyCapacity(), 50);
    QVERIFY(preferences.autoPasteEnabled());
}

void TestPreferences::historyCapacity_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("capacity");
    for (const qint64 kept : std::initializer_list<qint64>{10, 25, 100})
        QTest::addRow("%lld kept", kept) << kept << int(kept);
    for (const qint64 other : std::initializer_list<qint64>{50, 7, 1000, 0, -5, 4294967306})
        QTest::addRow("%lld reads as 50", other) << other << 50;
}

void TestPreferences::historyCapacity() {
    QFETCH(qint64, stored);
    QFETCH(int, capacity);
    DefaultsStore defaults(m_dir.filePath(QTest::currentDataTag() + u".conf"_qs));
    defaults.setInteger(stored, Preferences::historyCapacityKey);
    QCOMPARE(Preferences(defaults).historyCapacity(), capacity);
}

void TestPreferences::autoPaste() {
    DefaultsStore defaults(m_dir.filePath(u"autoPaste.conf"_qs));
    const Preferences preferences(defaults);
    defaults.setBool(false, Preferences::autoPasteEnabledKey);
    QVERIFY(!preferences.autoPasteEnabled());
    defaults.setBool(true, Preferences::autoPasteEnabledKey);
    QVERIFY(preferences.autoPasteEnabled());
    defaults.setBool(false, Preferences::autoPasteEnabledKey);
    defaults.removeObject(Preferences::autoPasteEnabledKey);
    QVERIFY(preferences.autoPasteEnabled());
}

void TestPreferences::readsAfreshAtEveryUse() {
    const QString path = m_dir.filePath(u"shared.conf"_qs);
    const DefaultsStore reader(path);
    const Preferences preferences(reader);
    DefaultsStore writer(path);
    writer.setInteger(10, Preferences::historyCapacityKey);
    QCOMPARE(preferences.historyCapacity(), 10);
    writer.setInteger(100, Preferences::historyCapacityKey);
    QCOMPARE(preferences.historyCapacity(), 100);
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "TestPreferences.moc"
