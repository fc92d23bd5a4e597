// Raises the price of every book of a catalogue by ten per cent, keeping the
// old price in an attribute "was", drops each book's note, adds a
// <checked/> element after the title, and writes the catalogue to standard
// output. Each record is changed and written as soon as it is read, so a
// document of any size runs in little memory.
// Usage: change_records PATH, e.g. change_records books.xml > raised.xml
#include <xmlnodes/xmlnodes.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: change_records PATH\n");
        return 2;
    }
    xmlnodes::RecordReader reader(argv[1], 1); // depth 1: each book
    std::cout << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue>\n";
    while (std::unique_ptr<xmlnodes::Node> book = reader.next())
    {
        xmlnodes::Node* note = nullptr;
        for (xmlnodes::Node* child : book->getChildren())
        {
            xmlnodes::String const* text = child->getText(); // <price>18.29</price>: 18.29
            if (child->getName() == L"price" && text != nullptr)
            {
                char raised[32];
                std::snprintf(raised, sizeof raised, "%.2f",
                              std::wcstod(text->getChars(), nullptr) * 1.1);
                child->setAttribute(L"was", *text); // before the text changes under the pointer
                child->setText(raised);             // the one text child gets the new text
            }
            else if (child->getName() == L"note")
            {
                note = child; // removed after the loop, which must not lose its place
            }
        }
        // The removed child is the caller's: this one goes at the end of the scope.
        std::unique_ptr<xmlnodes::Node> const removed = book->removeChild(note);
        // The new element belongs to the book once inserted, before the second child.
        auto* checked = new xmlnodes::Node(L"checked", nullptr, 0, 0, -1);
        if (book->insertChild(1, checked) != XN_OK)
            delete checked; // a book without children: nothing owns it
        book->setAttribute(L"available", L"no");
        book->toXML(std::cout, 1);
    }
    std::cout << "</catalogue>\n";
    int const result = reader.getResult();
    if (result != XN_OK)
        std::fprintf(stderr, "parse failed: %d, %s\n", result, xmlNodesResultText(result));
    return result != XN_OK ? 3 : reader.m_ErrorCount > 0 ? 1 : 0;
}
