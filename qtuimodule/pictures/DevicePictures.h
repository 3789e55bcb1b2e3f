#pragma once

#include <QImage>
#include <QString>

namespace uipictures
{

// The picture of one device of the compare data, side x side pixels. Its kind (card, laptop,
// chip, accelerator, twin cards) and colours follow from the name alone, so every build draws
// the same pixels for the same device.
QImage renderDevice(const QString& deviceName, int side);

// Draws the picture of every device of the compare seed (JSON) into the folder, under the file
// name its "image" text gives ("/devices/<file>.png"). False with a message when the seed does
// not read, an image text is of another form, or a file cannot be written.
bool writeDevicePictures(const QString& seedPath, const QString& folder, QString& error);

} // namespace uipictures
