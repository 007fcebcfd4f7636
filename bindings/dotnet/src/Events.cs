using System;

namespace Pondrix
{
    public sealed class ReadingEventArgs : EventArgs
    {
        internal ReadingEventArgs(Reading reading) { Reading = reading; }
        public Reading Reading { get; }
    }

    public sealed class StateChangedEventArgs : EventArgs
    {
        internal StateChangedEventArgs(ScaleState previous, Reading reading)
        {
            Previous = previous;
            Reading = reading;
        }

        public ScaleState Previous { get; }
        public ScaleState State => Reading.State;
        public Reading Reading { get; }
    }
}
