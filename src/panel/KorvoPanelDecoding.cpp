#include "KorvoPanel.h"
#include "FormulaEvaluator.h"
#include "GenericWidget.h"
#include "MessageBoxes.h"
#include "PacketDecoder.h"
#include "PanelEvents.h"
#include "ReportQueue.h"
#include "StreamFramer.h"

static_assert(int(PacketDecoder::POLL_PLACE_NO_VALUE) == int(POLL_VALUE_NONE) &&
                  int(PacketDecoder::POLL_PLACE_READ) == int(POLL_VALUE_READ) &&
                  int(PacketDecoder::POLL_PLACE_STALE) == int(POLL_VALUE_STALE),
              "the decoder reads the states a poll result carries");

void PacketDecoderDeleter::operator()(PacketDecoder* decoder) const
{
    delete decoder;
}

void ReportQueueDeleter::operator()(ReportQueue* queue) const
{
    delete queue;
}

void KorvoPanel::OnReportsWaiting(wxCommandEvent&)
{
    HandleWaitingReports(false);
}

void KorvoPanel::HandleWaitingReports(bool atFrame)
{
    // A handler that runs an event loop of its own (the "Connection Lost"
    // box) brings us back here before the batch in hand is done. Only the
    // outermost call takes reports, so that they are handled in order; the
    // rest waits for it.
    if (m_handlingReports)
    {
        if (!atFrame)
            m_reportsLeft = true;
        return;
    }
    m_handlingReports = true;
    // Every report waiting is decoded now, in order; what they change is
    // shown together in the next frame (Redraw), not report by report.
    m_reports->TakeAll(m_reportBatch);
    for (const WifiReport& taken : m_reportBatch)
    {
        if (taken.lost && atFrame)
        {
            // No box may open in the middle of a paint. The loss is the
            // thread's last report: told right after the paint, it still
            // comes after every packet.
            wxQueueEvent(this, new WifiEvent(EVT_WIFI_LOST));
            break;
        }
        WifiEvent report(taken.lost ? EVT_WIFI_LOST : EVT_WIFI_DATA);
        report.m_packet = taken.packet;
        report.SetEventObject(this);
        ProcessWindowEvent(report);
    }
    m_reportBatch.clear();
    m_handlingReports = false;
    if (m_reportsLeft)
    {
        m_reportsLeft = false;
        wxQueueEvent(this, new wxCommandEvent(EVT_WIFI_REPORTS_WAITING));
    }
    // A frame is on its way, and its paint takes whatever arrives until
    // then: a fast module then wakes the panel once per frame, not once per
    // packet. A window that is not on screen gets no paint.
    else if (!atFrame && m_frameRequested && IsShownOnScreen())
    {
        const wxTopLevelWindow* frame = dynamic_cast<const wxTopLevelWindow*>(wxGetTopLevelParent(this));
        if (frame == NULL || !frame->IsIconized())
            m_reports->LookAgainSoon();
    }
}

StreamFraming KorvoPanel::DescribeFraming() const
{
    StreamFraming framing;
    if (m_inputType == INPUT_BINARY)
    {
        // The bits the decoder walks: every record of a known type covers
        // its length (none for a negative one), and the check records are
        // the bits every packet must have.
        framing.kind = StreamFraming::BINARY_BITS;
        for (const InputField& field : m_fields)
        {
            if (field.type < FIELD_CHECK || field.type > FIELD_LIST || field.length <= 0)
                continue;
            if (field.type == FIELD_CHECK)
            {
                StreamFraming::FixedBits fixed;
                fixed.offset = framing.packetBits;
                fixed.length = field.length;
                fixed.expected = uint32_t(field.checkBits);
                framing.fixedBits.push_back(fixed);
            }
            framing.packetBits += field.length;
        }
        return framing;
    }
    // The same bytes the decoder compares tokens with.
    framing.kind = StreamFraming::ASCII_TOKENS;
    const wxScopedCharBuffer header = m_asciiFrame.header.utf8_str();
    const wxScopedCharBuffer footer = m_asciiFrame.footer.utf8_str();
    const wxScopedCharBuffer separators = m_asciiFrame.separator.utf8_str();
    framing.header.assign(header.data(), header.length());
    framing.footer.assign(footer.data(), footer.length());
    framing.separators.assign(separators.data(), separators.length());
    framing.fieldCount = m_asciiFrame.count;
    // The check fields the decoder compares, so that a packet it would
    // refuse is refused where it stands in the stream.
    for (std::size_t index = 0; index < m_fields.size() && int64_t(index) < int64_t(m_asciiFrame.count); ++index)
    {
        if (m_fields[index].type != FIELD_CHECK)
            continue;
        const wxScopedCharBuffer checkText = m_fields[index].checkText.utf8_str();
        StreamFraming::FixedToken fixed;
        fixed.position = int(index);
        fixed.text.assign(checkText.data(), checkText.length());
        framing.fixedTokens.push_back(fixed);
    }
    return framing;
}

void KorvoPanel::ResetDecoder()
{
    m_decoder.reset();
}

void KorvoPanel::OnThreadEvent(wxCommandEvent& event)
{
    if (!m_ready)
        return;
    if (event.GetEventType() == EVT_WIFI_LOST)
    {
        ShowMessageBox(wxT("Connection Lost"), wxT("Error"), wxOK | wxICON_ERROR);
        return;
    }
    if (event.GetEventType() != EVT_WIFI_DATA)
        return;
    const WifiEvent* report = dynamic_cast<const WifiEvent*>(&event);
    if (report == NULL)
        return;
    ++m_dataReports;

    if (!m_decoder)
        m_decoder.reset(new PacketDecoder);
    const WifiPacket& packet = report->m_packet;
    const std::size_t byteCount =
        packet.count <= 0 ? 0 : std::min<std::size_t>(std::size_t(packet.count), sizeof(packet.bytes));
    DecodeOutcome outcome = DECODE_COMPLETE;
    switch (m_inputType)
    {
    case INPUT_ASCII:
        outcome = m_decoder->DecodeAscii(packet.bytes, byteCount, m_asciiFrame, m_fields);
        break;
    case INPUT_BINARY:
        outcome = m_decoder->DecodeBinary(packet.bytes, byteCount, m_fields);
        break;
    case INPUT_MODBUS:
    case CANBUS_ROSK:
        m_decoder->DecodePoll(packet.values, POLL_VALUE_COUNT, m_fields, packet.valueStates);
        break;
    default:
        break;
    }
    if (outcome == DECODE_DISCARDED)
        return;
    ++m_shownReports;

    for (GenericWidget* widget : m_widgets)
    {
        if (widget == NULL)
            continue;
        const WidgetValue value = WidgetValueOf(FindFieldById(m_fields, widget->m_signal));
        if (value.isText)
            widget->m_textValue = value.text;
        else
            widget->m_value = value.number;
        // Several packets may come between two frames: each one's value is
        // looked at for an alarm, not only the last one's.
        widget->NoteAlarm();
    }
    Redraw();
}

InputField KorvoPanel::FindSignal(int id)
{
    const InputField* field = FindFieldById(m_fields, id);
    return field ? *field : InputField();
}

float KorvoPanel::EvaluateFormula(const wxString& formula, double x)
{
    return EvaluateFormulaOnce(formula, x);
}
