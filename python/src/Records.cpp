#include "Records.h"

#include "Convert.h"
#include "Settings.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <pythread.h>

namespace py = pybind11;

namespace
{

// The Records whose step runs on this thread, for the stop callback, which
// takes no argument.
thread_local Records* t_Stepping = nullptr;

// Leaked on purpose: the interpreter may be gone when static destructors run.
py::object* g_ParseError = nullptr;
py::object* g_Diagnostic = nullptr;
unsigned long g_MainThread = 0;

// Signals are asked for at most this often: a step is a fraction of a
// microsecond, taking the GIL is not. The clock is read on every call, since
// calls come seldom while a command's output is awaited.
constexpr long long CHECK_INTERVAL_NS = 20'000'000;

// The coarse clock: read on every step, it must cost next to nothing, and
// its few milliseconds of resolution are plenty.
long long nowNs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Marks a Records as stepping on this thread for as long as it lives.
class Stepping
{
public:
    Stepping(Records* i_Records, bool& io_Busy) : m_Busy(io_Busy)
    {
        m_Busy = true;
        t_Stepping = i_Records;
    }
    ~Stepping()
    {
        t_Stepping = nullptr;
        m_Busy = false;
    }
    Stepping(Stepping const&) = delete;
    Stepping& operator=(Stepping const&) = delete;

private:
    bool& m_Busy;
};

// The keyword of the setting that refused, as records() takes it; None for
// the parser's own findings.
py::object settingKeyword(int i_Setting)
{
    char const* const keyword = settings::keywordOf(i_Setting);
    return keyword != nullptr ? py::object(py::str(keyword)) : py::object(py::none());
}

char const* kindName(int i_Kind)
{
    return i_Kind == DIAGNOSTIC_WARNING ? "warning"
           : i_Kind == DIAGNOSTIC_ERROR ? "error"
                                        : "fatal";
}

// The errno whose text ends i_Message ("cannot open: No such file or
// directory"), so that Python makes FileNotFoundError and its siblings; 0 for none.
int errnoOf(std::string const& i_Message)
{
    for (int code = 1; code < 134; ++code)
    {
        std::string const text = std::strerror(code);
        if (i_Message.size() > text.size() &&
            i_Message.compare(i_Message.size() - text.size(), text.size(), text) == 0)
            return code;
    }
    return 0;
}

} // namespace

Records::Records(py::object i_Path, int i_Depth, py::kwargs const& i_Keywords) : m_Path(i_Path)
{
    if (i_Depth < 0)
        throw py::value_error("depth must be 0 or more, not " + std::to_string(i_Depth));
    String const path = convert::toPath(i_Path);
    ParserSettings chosen;
    settings::apply(i_Keywords, chosen);
    m_Reader = std::make_unique<RecordReader>(path, i_Depth);
    chosen.copySettingsTo(*m_Reader);
    m_Reader->m_Callback = &Records::askToStop;
    m_Namespaces = chosen.m_DoNamespaces;
}

Records::~Records()
{
    if (m_Reader)
    {
        // Ending a command may wait for it a moment: let other threads run.
        py::gil_scoped_release unlocked;
        m_Reader.reset();
    }
    Py_XDECREF(m_PendingType);
    Py_XDECREF(m_PendingValue);
    Py_XDECREF(m_PendingTrace);
}

void Records::setTypes(py::object i_ParseError, py::object i_Diagnostic)
{
    g_ParseError = new py::object(std::move(i_ParseError));
    g_Diagnostic = new py::object(std::move(i_Diagnostic));
    g_MainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

bool Records::askToStop()
{
    Records* self = t_Stepping;
    if (self == nullptr || !self->m_OnMainThread)
        return false;
    long long const now = nowNs();
    if (now < self->m_NextCheckNs)
        return false;
    self->m_NextCheckNs = now + CHECK_INTERVAL_NS;
    PyGILState_STATE const state = PyGILState_Ensure();
    bool const raised = PyErr_CheckSignals() != 0;
    if (raised)
        PyErr_Fetch(&self->m_PendingType, &self->m_PendingValue, &self->m_PendingTrace);
    PyGILState_Release(state);
    return raised;
}

py::object Records::next()
{
    if (!m_Reader)
        throw py::stop_iteration();
    if (m_Busy)
        throw py::value_error("records iterator already executing");
    std::shared_ptr<RecordTree> tree;
    std::vector<Diagnostic> taken;
    {
        Stepping stepping(this, m_Busy);
        m_OnMainThread = PyThread_get_thread_ident() == g_MainThread;
        // Handing the lock back and forth costs more than taking a record
        // that is already there.
        std::optional<py::gil_scoped_release> unlocked;
        if (!m_Reader->hasRecordWaiting())
            unlocked.emplace();
        if (std::unique_ptr<Node> record = m_Reader->next())
            tree = std::make_shared<RecordTree>(std::move(record), m_Reader->getNamespaceScope(),
                                                m_Namespaces);
        taken = m_Reader->takeDiagnostics();
    }
    takeDiagnostics(taken);
    if (!tree)
        finish();
    return Element::show(tree, tree->m_Root.get());
}

void Records::close()
{
    if (m_Busy)
        throw py::value_error("records iterator already executing");
    if (!m_Reader)
        return;
    {
        py::gil_scoped_release unlocked;
        m_Reader->stop();
    }
    std::vector<Diagnostic> taken = m_Reader->takeDiagnostics();
    takeDiagnostics(taken);
    m_Result = py::int_(m_Reader->getResult());
    m_ErrorCount = py::int_(m_Reader->m_ErrorCount);
    py::gil_scoped_release unlocked;
    m_Reader.reset();
}

void Records::takeDiagnostics(std::vector<Diagnostic>& io_Taken)
{
    for (Diagnostic const& diagnostic : io_Taken)
        m_Diagnostics.append((*g_Diagnostic)(
            kindName(diagnostic.m_Kind), diagnostic.m_Line, convert::toPython(diagnostic.m_Message),
            diagnostic.m_Column, settingKeyword(diagnostic.m_Setting)));
}

void Records::finish()
{
    int const result = m_Reader->getResult();
    bool const openFailed = m_Reader->m_OpenFailed;
    m_Result = py::int_(result);
    m_ErrorCount = py::int_(m_Reader->m_ErrorCount);
    {
        py::gil_scoped_release unlocked;
        m_Reader.reset();
    }
    if (m_PendingType != nullptr)
    {
        PyErr_Restore(m_PendingType, m_PendingValue, m_PendingTrace);
        m_PendingType = m_PendingValue = m_PendingTrace = nullptr;
        throw py::error_already_set();
    }
    // The fatal error that ended the parse, the last diagnostic of its kind.
    py::object fatal = py::none();
    for (py::handle diagnostic : m_Diagnostics)
        if (py::str(diagnostic.attr("kind")).equal(py::str("fatal")))
            fatal = py::reinterpret_borrow<py::object>(diagnostic);
    py::object filename = py::module_::import("os").attr("fsdecode")(m_Path);
    if (openFailed)
    {
        std::string const message = fatal.is_none() ? xmlNodesResultText(result)
                                                    : fatal.attr("message").cast<std::string>();
        int const code = errnoOf(message);
        py::object error = code != 0 ? py::reinterpret_borrow<py::object>(PyExc_OSError)(
                                           code, std::strerror(code), filename)
                                     : py::reinterpret_borrow<py::object>(PyExc_OSError)(message);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    if (!fatal.is_none() || (result != XN_OK && result != XN_ER_STOPPED))
    {
        if (result == XN_ER_INIT || (fatal.is_none() && result == XN_ER_EXCEPTION))
            throw std::runtime_error(std::string("the parse failed: ") +
                                     xmlNodesResultText(result));
        py::object message =
            fatal.is_none() ? py::str(xmlNodesResultText(result)) : fatal.attr("message");
        int const line = fatal.is_none() ? 0 : fatal.attr("line").cast<int>();
        int const column = fatal.is_none() ? 0 : fatal.attr("column").cast<int>();
        py::object error =
            (*g_ParseError)(message, py::make_tuple(filename, line,
                                                    column == 0 ? py::object(py::none())
                                                                : py::object(py::int_(column)),
                                                    py::none()));
        error.attr("code") = result;
        error.attr("position") = py::make_tuple(line, column);
        error.attr("setting") =
            fatal.is_none() ? py::object(py::none()) : py::object(fatal.attr("setting"));
        PyErr_SetObject(g_ParseError->ptr(), error.ptr());
        throw py::error_already_set();
    }
    throw py::stop_iteration();
}
