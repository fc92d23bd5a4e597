// Prints the id and the title of every book of a catalogue, one record at a time.
#include <xmlnodes/RecordReader.h>
#include <xmlnodes/ResultCodes.h>

#include <iostream>

int main(int argc, char** argv)
{
    RecordReader reader(argc > 1 ? argv[1] : "books.xml", 1); // depth 1: each book
    while (std::unique_ptr<Node> book = reader.next())        // null at the end
        for (Node const* child : book->getChildren())
            if (child->getName() == L"title" && child->getText() != nullptr)
                std::cout << String(book->getAttribute(L"id")) << ' ' << *child->getText() << '\n';
    return reader.getResult() == XN_OK && reader.m_ErrorCount == 0 ? 0 : 1;
}
