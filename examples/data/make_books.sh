#!/bin/sh
# Writes books.xml, the sample document of the examples and of `make demo`: a
# made-up library catalogue with 300 records, attributes, entities (declared
# in the internal DTD subset and predefined), character references, mixed
# content and text in many scripts. Deterministic: the same file every run.
set -e
cd "$(dirname "$0")"
LC_ALL=C awk -v COUNT=300 '
function pick(list, n, i,    parts) { split(list, parts, "|"); return parts[(i % n) + 1] }
BEGIN {
    titles = "Die Brücke über den Fluß|Le Cœur à l’ouvrage|Pieśń o Łodzi|Příběh z Českého ráje|" \
             "Η Οδύσσεια του Νότου|Война и тишина|東京の夜明け|山水之间|Sessiz Ağaçlar|" \
             "Sögur úr Þórsmörk|The Quiet Harbour|Café Noir &amp; Other Stories|Smörgåsbord för två|" \
             "Niñez en Añón|O Coração do Mar|Kärlek och Ödemark"
    nTitles = 16
    authors = "Zoë Müller|Łukasz Wróbel|Björk Guðmundsdóttir|Αλέξανδρος Παππάς|Иван Петров|" \
              "山田 太郎|李 小龙|Ayşe Yılmaz|François Lefèvre|Søren Kierkegård|Núria Puigdomènech|" \
              "Jan Novák|Mary O’Brien|José Gonçalves"
    nAuthors = 14
    langs = "de|fr|pl|cs|el|ru|ja|zh|tr|is|en|en|sv|es|pt|sv"
    notes = "Signed &amp; numbered|First edition &lt;rare&gt;|See also &quot;Part Two&quot;|" \
            "Water damage on p.&#160;12|Reprinted 1999 &#x2014; revised|Price in &euro; only|" \
            "A <em>very</em> fine copy|Shelved under &apos;Travel&apos;|Gift from &publisher; 📚"
    nNotes = 9
    currencies = "EUR|EUR|PLN|CZK|EUR|RUB|JPY|CNY|TRY|ISK|GBP|USD|SEK|EUR|EUR|SEK"

    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<!-- A made-up library catalogue, the sample document of xmlnodes. Written by make_books.sh. -->"
    print "<!DOCTYPE catalogue ["
    print "  <!ELEMENT catalogue (book+)>"
    print "  <!ATTLIST catalogue generated CDATA #IMPLIED>"
    print "  <!ELEMENT book (title, author+, publisher, price, note?)>"
    print "  <!ATTLIST book id ID #REQUIRED lang CDATA #REQUIRED year CDATA #REQUIRED"
    print "                 available (yes|no) \"yes\">"
    print "  <!ELEMENT title (#PCDATA)>"
    print "  <!ELEMENT author (#PCDATA)>"
    print "  <!ELEMENT publisher (#PCDATA)>"
    print "  <!ELEMENT price (#PCDATA)>"
    print "  <!ATTLIST price currency CDATA #REQUIRED>"
    print "  <!ELEMENT note (#PCDATA | em)*>"
    print "  <!ELEMENT em (#PCDATA)>"
    print "  <!ENTITY publisher \"Éditions du Lac &#38;#38; Söhne\">"
    print "  <!ENTITY euro \"&#8364;\">"
    print "]>"
    print "<catalogue generated=\"make_books.sh\">"
    for (i = 1; i <= COUNT; ++i) {
        t = (i * 7) % nTitles
        year = 1950 + (i * 23) % 74
        available = (i % 5 == 0) ? " available=\"no\"" : ""
        printf "  <book id=\"b%03d\" lang=\"%s\" year=\"%d\"%s>\n", i, pick(langs, nTitles, t), year, available
        printf "    <title>%s</title>\n", pick(titles, nTitles, t)
        printf "    <author>%s</author>\n", pick(authors, nAuthors, i * 5)
        if (i % 4 == 0)
            printf "    <author>%s</author>\n", pick(authors, nAuthors, i * 3 + 1)
        print  "    <publisher>&publisher;</publisher>"
        printf "    <price currency=\"%s\">%d.%02d</price>\n", pick(currencies, nTitles, t), 5 + (i * 13) % 60, (i * 29) % 100
        if (i % 3 != 0)
            printf "    <note>%s</note>\n", pick(notes, nNotes, noteCount++)
        print  "  </book>"
    }
    print "</catalogue>"
}' > books.xml
