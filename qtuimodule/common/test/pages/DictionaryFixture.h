/*
 * Builds a dictionary document from parts: callers join entry() elements with + and hand them to
 * useDictionary(), which wraps them in one root element.
 */
#pragma once

#include "qtuimodule/common/services/Dictionary.h"

#include <QString>

// Puts a small English dictionary into the process-wide one.
inline void useDictionary(const QString& entries)
{
    QtUI::Dictionary* dictionary = QtUI::Dictionary::instance();
    dictionary->addLanguage("en", "<?xml version=\"1.0\" encoding=\"utf-8\"?><resources>" + entries +
                                      "</resources>");
    dictionary->selectLanguage("en_US");
}

// Key and text go in unescaped, so neither may hold XML markup characters such as & or <.
inline QString entry(const QString& key, const QString& text)
{
    return "<string name=\"" + key + "\">" + text + "</string>";
}
