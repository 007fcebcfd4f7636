using System;
using System.Runtime.InteropServices;

namespace Pondrix
{
    /// <summary>A session handle, closed once however the Scale ends (Dispose, finalizer).</summary>
    internal sealed class ScaleHandle : SafeHandle
    {
        // The library calls the callback until the handle is closed; held here, it lives as long.
        private readonly Native.Callback callback_;

        internal ScaleHandle(IntPtr handle, Native.Callback callback) : base(IntPtr.Zero, true)
        {
            callback_ = callback;
            SetHandle(handle);
        }

        public override bool IsInvalid => handle == IntPtr.Zero;

        protected override bool ReleaseHandle()
        {
            int result = Native.pondrix_close(handle);
            bool closed = result == 0 || result == (int)ErrorCode.Closed;
            GC.KeepAlive(callback_);
            return closed;
        }
    }
}
