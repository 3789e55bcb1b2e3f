#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace comparedb
{

struct SeedTest
{
    QString stringId;
    int subresultId = 0;
    QString name;
    QString metric;
};

struct SeedResult
{
    QString test;
    int subresultId = 0;
    double value = 0.0;
    double fps = -1.0; // -1: the test shows no frame rate
};

struct SeedDevice
{
    QString name;
    QString os;
    QString gpu;
    QString architecture;
    QString image;
    QVector<SeedResult> results;
};

// The committed source of the compare data: tests, and devices with their results.
struct Seed
{
    QVector<SeedTest> tests;
    QVector<SeedDevice> devices;
};

// Reads the seed JSON; false with a message naming the faulty entry when a field
// is missing or of the wrong kind, a test or device repeats, or a result names
// no test of the seed.
bool readSeed(const QByteArray& json, Seed& seed, QString& error);

// The XML export of the compare data, as the client imports it.
QString exportXml(const Seed& seed);

} // namespace comparedb
