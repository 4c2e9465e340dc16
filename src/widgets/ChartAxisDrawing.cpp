/*
 * Records an axis's library drawing into one of two alternating recorders, then replays it on the
 * real context, keeping the previous recording for comparison. Plot takes one of three paths. A
 * context that is not plain is drawn on directly. If the recorder met something it does not keep,
 * the axis is drawn again directly. Otherwise the recording is played back. Play turns the
 * recorded steps back into context calls.
 */
#include "ChartAxisDrawing.h"

void ChartAxisDrawing::Plot(wxDC& dc, const std::function<void(wxDC&)>& draw)
{
    // Both flags are reset first, so the two direct-draw paths report neither played nor repeated.
    m_lastPlotPlayed = false;
    m_lastPlotRepeated = false;
    if (!DrawingRecorder::PlainContext(dc))
    {
        draw(dc);
        return;
    }
    const int before = m_current;
    // Toggles between 0 and 1, so the last plot's recording survives as "before" for the
    // comparison.
    m_current = 1 - m_current;
    DrawingRecorder& recording = m_recorders[m_current];
    recording.Start(dc, m_extents);
    draw(recording);
    if (recording.Other())
    {
        // The recording is discarded and the library draws again on the real context.
        draw(dc);
        return;
    }
    m_lastPlotRepeated = recording.SameDrawing(m_recorders[before]);
    Play(dc, recording);
    m_lastPlotPlayed = true;
}

void ChartAxisDrawing::Play(wxDC& dc, const DrawingRecorder& recording)
{
    bool penSet = false;
    wxPen pen;
    for (const DrawingRecorder::Step& step : recording.Steps())
    {
        switch (step.kind)
        {
        case DrawingRecorder::LINE:
            // The pen is set only when it differs from the last one applied, so a run of ticks in
            // one pen costs a single SetPen.
            if (!penSet || !(recording.Pen(step) == pen))
            {
                pen = recording.Pen(step);
                dc.SetPen(pen);
                penSet = true;
            }
            dc.DrawLine(step.x1, step.y1, step.x2, step.y2);
            break;
        case DrawingRecorder::TEXT:
        case DrawingRecorder::ROTATED_TEXT:
        {
            const DrawingRecorder::TextLook& look = recording.Text(step);
            dc.SetBackgroundMode(look.backgroundMode);
            // Kept pictures serve only unrotated text, and only when the context draws like them.
            // Otherwise the full text look is applied.
            if (step.kind == DrawingRecorder::TEXT && DrawsLikeItsPictures(dc))
            {
                m_pictures.Draw(dc, look.text, look.font, look.foreground, wxPoint(step.x1, step.y1));
                break;
            }
            dc.SetFont(look.font);
            dc.SetTextForeground(look.foreground);
            dc.SetTextBackground(look.background);
            if (step.kind == DrawingRecorder::TEXT)
                dc.DrawText(look.text, step.x1, step.y1);
            else
                dc.DrawRotatedText(look.text, step.x1, step.y1, step.angle);
            break;
        }
        case DrawingRecorder::CLIP:
            dc.SetClippingRegion(step.x1, step.y1, step.x2, step.y2);
            break;
        case DrawingRecorder::UNCLIP:
            dc.DestroyClippingRegion();
            break;
        }
    }
    // The context is left as the library's drawing would have left it.
    dc.SetPen(recording.GetPen());
    dc.SetBrush(recording.GetBrush());
    dc.SetFont(recording.GetFont());
    dc.SetTextForeground(recording.GetTextForeground());
    dc.SetTextBackground(recording.GetTextBackground());
    dc.SetBackgroundMode(recording.GetBackgroundMode());
}
