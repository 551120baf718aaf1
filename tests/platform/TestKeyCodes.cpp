/*
 * Checks the translation between Mac key codes, evdev codes and XKB keycodes. Known pairs are
 * tried in both directions, codes without a key must give no value, and a sweep over the whole Mac
 * range makes sure that the two directions undo each other.
 */
#include "platform/KeyCodes.h"

#include <QTest>

class TestKeyCodes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translatesBothWays_data();
    void translatesBothWays();
    void unassignedCodesHaveNoKey_data();
    void unassignedCodesHaveNoKey();
    void everyKeyComesBackToItself();
    void xkbKeycodesAreEvdevPlusEight();
};

void TestKeyCodes::translatesBothWays_data() {
    QTest::addColumn<quint32>("mac");
    QTest::addColumn<quint32>("evdev");
    // Mac code 0 is a real key, so zero cannot stand for "no key" on that side.
    QTest::newRow("A") << 0u << 30u;
    QTest::newRow("V, the default shortcut's key") << 9u << 47u;
    QTest::newRow("ISO section") << 10u << 86u;
    QTest::newRow("space") << 49u << 57u;
    QTest::newRow("grave") << 50u << 41u;
    QTest::newRow("escape") << 53u << 1u;
    QTest::newRow("F17") << 64u << 187u;
    QTest::newRow("F13") << 105u << 183u;
    QTest::newRow("up arrow, the last code") << 126u << 103u;
}

void TestKeyCodes::translatesBothWays() {
    QFETCH(quint32, mac);
    QFETCH(quint32, evdev);
    QCOMPARE(KeyCodes::evdevFromMac(mac), evdev);
    QCOMPARE(KeyCodes::macFromEvdev(evdev), mac);
}

void TestKeyCodes::unassignedCodesHaveNoKey_data() {
    QTest::addColumn<quint32>("mac");
    // Mixes gaps inside the range with 127, just past the last key, and the largest 32-bit number,
    // which must not be used as a table index unchecked.
    for (const quint32 mac : {52u, 63u, 66u, 68u, 70u, 77u, 108u, 112u, 127u, 4294967295u})
        QTest::addRow("mac %u", mac) << mac;
}

void TestKeyCodes::unassignedCodesHaveNoKey() {
    QFETCH(quint32, mac);
    QCOMPARE(KeyCodes::evdevFromMac(mac), std::nullopt);
}

void TestKeyCodes::everyKeyComesBackToItself() {
    int keys = 0;
    for (quint32 mac = 0; mac < 128; ++mac) {
        const std::optional<quint32> evdev = KeyCodes::evdevFromMac(mac);
        if (!evdev)
            continue;
        ++keys;
        // Fails if two Mac codes share one evdev code, since only one of them could come back.
        QCOMPARE(KeyCodes::macFromEvdev(*evdev), mac);
    }
    // Codes without a key are skipped above, so a lost mapping would go unnoticed without this
    // count.
    QCOMPARE(keys, 119);
}

void TestKeyCodes::xkbKeycodesAreEvdevPlusEight() {
    // 55 - 8 is evdev 47, the V key, which is Mac code 9.
    QCOMPARE(KeyCodes::macFromXkbKeycode(55), 9u);
    QCOMPARE(KeyCodes::macFromXkbKeycode(9), 53u);
    QCOMPARE(KeyCodes::macFromXkbKeycode(111), 126u);
    // Below 8 there is no key; the subtraction must not wrap around to a huge evdev code.
    for (quint32 xkb = 0; xkb < 8; ++xkb)
        QCOMPARE(KeyCodes::macFromXkbKeycode(xkb), std::nullopt);
    // Evdev 0 is no key, although 0 is a valid answer in Mac codes.
    QCOMPARE(KeyCodes::macFromEvdev(0), std::nullopt);
}

QTEST_APPLESS_MAIN(TestKeyCodes)
#include "TestKeyCodes.moc"
