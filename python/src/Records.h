#ifndef XMLNODES_PYTHON_RECORDS_H
#define XMLNODES_PYTHON_RECORDS_H

#include "Element.h"

#include <xmlnodes/xmlnodes.h>

#include <pybind11/pybind11.h>

#include <memory>

// The iterator records() returns: each step runs the parse without the GIL
// up to the next record. Diagnostics collect as it goes; the result code and
// error count are set once the parse has ended. Closing it, or dropping it,
// releases the parse.
class Records
{
public:
    // The records of i_Path at depth i_Depth with the settings i_Keywords;
    // nothing is opened before the first step. TypeError, ValueError for bad
    // arguments.
    Records(pybind11::object i_Path, int i_Depth, pybind11::kwargs const& i_Keywords);
    Records(Records const&) = delete;
    Records& operator=(Records const&) = delete;
    ~Records();

    // The next record; StopIteration at the end, ParseError after a fatal
    // error, OSError when the document cannot be opened, KeyboardInterrupt
    // (or what a signal handler raised) when a signal came during the step.
    pybind11::object next();
    // Ends the parse and releases it; ValueError while another thread is in next().
    void close();

    pybind11::list const& diagnostics() const { return m_Diagnostics; }
    pybind11::object const& result() const { return m_Result; }
    pybind11::object const& errorCount() const { return m_ErrorCount; }
    pybind11::object const& path() const { return m_Path; }

    // The class ParseError and the type of diagnostics, made once by the module.
    static void setTypes(pybind11::object i_ParseError, pybind11::object i_Diagnostic);
    // The stop callback: asks Python, on its main thread, whether a signal
    // came; keeps the exception its handler raised for next() to raise.
    static bool askToStop();

private:
    // Sets result and error count, releases the parse and raises what its end calls for.
    [[noreturn]] void finish();
    void takeDiagnostics(std::vector<Diagnostic>& io_Taken);

    std::unique_ptr<RecordReader> m_Reader; // null once the parse has ended
    pybind11::object m_Path;
    bool m_Namespaces;
    bool m_Busy = false; // a thread is inside next()
    pybind11::list m_Diagnostics;
    pybind11::object m_Result = pybind11::none();
    pybind11::object m_ErrorCount = pybind11::none();
    // What a signal handler raised during the step; owned references.
    PyObject* m_PendingType = nullptr;
    PyObject* m_PendingValue = nullptr;
    PyObject* m_PendingTrace = nullptr;
    long long m_NextCheckNs = 0;
    bool m_OnMainThread = false; // the step runs where Python handles signals
};

#endif
