#ifndef XMLNODES_BASE_PLAINARRAY_H
#define XMLNODES_BASE_PLAINARRAY_H

#include <vector>

// A read-mostly array whose element count callers read directly.
template <typename T> class PlainArray
{
public:
    PlainArray() = default;

    // Element i_Index, without a bounds check.
    T const& operator[](int i_Index) const { return m_Elements[static_cast<std::size_t>(i_Index)]; }

    // Appends a copy of i_Element.
    void append(T const& i_Element)
    {
        m_Elements.push_back(i_Element);
        m_NoOfElements = static_cast<int>(m_Elements.size());
    }

    // Number of elements.
    int m_NoOfElements = 0;

private:
    std::vector<T> m_Elements;
};

#endif
