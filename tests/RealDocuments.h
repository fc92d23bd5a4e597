#ifndef XMLNODES_TESTS_REALDOCUMENTS_H
#define XMLNODES_TESTS_REALDOCUMENTS_H

#include "ScratchFiles.h"

#include <string>
#include <vector>

// Small documents shaped like real ones, with the namespaces, mixed content
// and white space that writing them back must keep.
namespace real
{

struct Document
{
    char const* m_Name;
    char const* m_Text;
};

// An Atom feed: a default namespace, an XHTML div with mixed content inside.
char const* const ATOM = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                         "  <title>Example</title>\n"
                         "  <entry>\n"
                         "    <id>urn:uuid:1</id>\n"
                         "    <content type=\"xhtml\">\n"
                         "      <div xmlns=\"http://www.w3.org/1999/xhtml\">A <em>new</em> "
                         "start,\n  <a href=\"x\">here</a>.</div>\n"
                         "    </content>\n"
                         "  </entry>\n"
                         "</feed>\n";

// SVG text split by a tspan, an xlink attribute bound at the root.
char const* const SVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\">\n"
                        " <g id=\"layer\">\n"
                        "  <text x=\"1\">Re<tspan font-weight=\"bold\">qu</tspan>est</text>\n"
                        "  <use xlink:href=\"#layer\"/>\n"
                        " </g>\n"
                        "</svg>\n";

// A stylesheet whose xsl:text holds white space only, which is its content.
char const* const XSLT =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    " <xsl:template match=\"/\">\n"
    "  <out><xsl:value-of select=\"a\"/><xsl:text> </xsl:text><xsl:value-of "
    "select=\"b\"/></out>\n"
    " </xsl:template>\n"
    " <pre xml:space=\"preserve\">\n  <b> </b> <i/>\n </pre>\n"
    "</xsl:stylesheet>\n";

// A prefix bound twice on the way down, and a default namespace undone with xmlns="".
char const* const REDECLARED = "<a:root xmlns:a=\"urn:one\" xmlns=\"urn:default\">\n"
                               " <group xmlns:a=\"urn:two\">\n"
                               "  <a:item a:k=\"1\"><leaf/></a:item>\n"
                               "  <plain xmlns=\"\"><inner a:k=\"2\"/></plain>\n"
                               " </group>\n"
                               " <a:item/>\n"
                               "</a:root>\n";

// The main part of a word-processing document: the blank between the words is
// a run of its own, white space only, kept by its xml:space="preserve".
char const* const DOCX_DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<w:body><w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
    "<w:r><w:t>world</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\" "
    "r:id=\"rId1\"/></w:sectPr></w:body>"
    "</w:document>";

// The content of an office text document, with a prefixed attribute on a
// child and a paragraph of mixed content: text, a span, text.
char const* const ODT_CONTENT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
    "<office:body><office:text><text:p text:style-name=\"P1\">Line 1 <text:span>with span"
    "</text:span> tail</text:p></office:text></office:body></office:document-content>";

inline std::vector<Document> namespaceDocuments()
{
    return {{"atom.xml", ATOM},          {"svg.xml", SVG},
            {"xslt.xml", XSLT},          {"redeclared.xml", REDECLARED},
            {"docx.xml", DOCX_DOCUMENT}, {"odt.xml", ODT_CONTENT}};
}

// Makes report.docx ([Content_Types].xml first, word/document.xml later) and
// report.odt (mimetype first and stored, then content.xml) in the test's
// directory, the way office programs lay them out.
class OfficeArchives : public scratch::DirectoryTest
{
protected:
    void makeOfficeArchives()
    {
        ::mkdir(path("docx").c_str(), 0755);
        ::mkdir(path("docx/_rels").c_str(), 0755);
        ::mkdir(path("docx/word").c_str(), 0755);
        scratch::writeFile(path("docx/[Content_Types].xml"),
                           "<?xml version=\"1.0\"?>\n<Types xmlns=\"http://schemas.openxmlformats."
                           "org/package/2006/content-types\"/>");
        scratch::writeFile(path("docx/_rels/.rels"), "<Relationships/>");
        scratch::writeFile(path("docx/word/document.xml"), DOCX_DOCUMENT);
        std::string const docx = "cd " + scratch::shellQuoted(path("docx")) +
                                 " && zip -q -X ../report.docx '[Content_Types].xml' "
                                 "_rels/.rels word/document.xml";
        ASSERT_EQ(std::system(docx.c_str()), 0);

        ::mkdir(path("odt").c_str(), 0755);
        ::mkdir(path("odt/META-INF").c_str(), 0755);
        scratch::writeFile(path("odt/mimetype"), "application/vnd.oasis.opendocument.text");
        scratch::writeFile(path("odt/content.xml"), ODT_CONTENT);
        scratch::writeFile(path("odt/META-INF/manifest.xml"), "<manifest/>");
        std::string const odt = "cd " + scratch::shellQuoted(path("odt")) +
                                " && zip -q -X -0 ../report.odt mimetype"
                                " && zip -q -X ../report.odt content.xml META-INF/manifest.xml";
        ASSERT_EQ(std::system(odt.c_str()), 0);
    }
};

} // namespace real

#endif
