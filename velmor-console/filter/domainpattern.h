#ifndef VELMOR_CONSOLE_DOMAINPATTERN_H
#define VELMOR_CONSOLE_DOMAINPATTERN_H

class QString;

// The name as the service and DNS take it: an internationalised name in its ASCII form (IDNA), "пример.рф" as
// "xn--e1afmkfd.xn--p1ai". Empty, with the reason for the user in *problem, when the text is no name a resolver
// could look up: other characters than letters, digits, hyphens, underscores and dots, an empty label, a label
// over 63 characters or a name over 253. Blanks around the text are no part of the name.
QString asciiDomain(const QString &typed, QString *problem);
// The name as the user typed it: "xn--e1afmkfd.xn--p1ai" as "пример.рф"; a name that is no valid ASCII form, or
// whose Unicode form mixes scripts within a label ("pаypal" with a Cyrillic "а"), stays as it is.
QString unicodeDomain(const QString &ascii);

#endif // VELMOR_CONSOLE_DOMAINPATTERN_H
