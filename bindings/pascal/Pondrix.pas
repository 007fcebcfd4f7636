{ Pondrix for Delphi and Free Pascal: the session API of pondrix_session.h,
  the twenty compatibility functions of pondrix.h, and TPondrixScale, a thin
  class over a session that raises EPondrix on failure.

  Records keep the header's field names and layout (checked against the C
  compiler by tests/layout.pas). Structs go by pointer or var, never as a
  const record: a const record may be passed by value under cdecl and
  stdcall (a hand translation crashed on that until it used constref), a
  pointer or var always goes as one.

  Linux links libpondrix.so (libpondrix-dev); Windows loads Pondrix.dll of
  the program's bitness from beside it. }
unit Pondrix;

{$IFDEF FPC}
  {$mode delphi}
  {$PACKRECORDS C}
{$ELSE}
  {$ALIGN 8}
  {$MINENUMSIZE 4}
{$ENDIF}

interface

uses SysUtils;

const
{$IFDEF MSWINDOWS}
  PondrixLib = 'Pondrix.dll';
{$ELSE}
  PondrixLib = 'pondrix';
{$ENDIF}

  { pondrix_error }
  PONDRIX_OK = 0;
  PONDRIX_ERR_INVALID_ARGUMENT = -1;
  PONDRIX_ERR_NOT_FOUND = -2;
  PONDRIX_ERR_BUSY = -3;
  PONDRIX_ERR_PERMISSION = -4;
  PONDRIX_ERR_UNSUPPORTED_BAUD = -5;
  PONDRIX_ERR_TIMEOUT = -6;
  PONDRIX_ERR_DISCONNECTED = -7;
  PONDRIX_ERR_CLOSED = -8;
  PONDRIX_ERR_NO_MEMORY = -9;
  PONDRIX_ERR_IO = -10;
  PONDRIX_ERR_UNSUPPORTED = -11;
  PONDRIX_ERR_STALE = -12;
  PONDRIX_ERR_IN_CALLBACK = -13;
  PONDRIX_ERR_VALUE_TOO_LONG = -14;
  PONDRIX_ERR_SUPERSEDED = -15; { another command went out before this one's effect showed }
  PONDRIX_ERR_NOT_SALE_READY = -16; { the weight breaks a sale rule now (the reason says which) }
  PONDRIX_ERR_SCALE_REFUSED = -17; { the scale answered that it cannot do it now; its reason is in the
                                     error info (since 1.3.0) }

  { pondrix_state }
  PONDRIX_STATE_CONNECTING = 0;
  PONDRIX_STATE_LIVE = 1;
  PONDRIX_STATE_STALE = 2;
  PONDRIX_STATE_DISCONNECTED = 3;
  PONDRIX_STATE_CLOSED = 4;

  { pondrix_wait_for }
  PONDRIX_WAIT_NEXT = 0;
  PONDRIX_WAIT_CHANGE = 1;
  PONDRIX_WAIT_STABLE = 2;
  PONDRIX_WAIT_STABLE_NONZERO = 3;
  PONDRIX_WAIT_TARED = 4;
  PONDRIX_WAIT_ZEROED = 5;
  PONDRIX_WAIT_CONFIRMED = 6;

  { pondrix_command_kind }
  PONDRIX_COMMAND_ZERO = 1;
  PONDRIX_COMMAND_FORCE_ZERO = 2;
  PONDRIX_COMMAND_TARE = 3;
  PONDRIX_COMMAND_ZERO_POINT = 4;
  PONDRIX_COMMAND_PRESET_TARE = 5; { value: the tare }
  PONDRIX_COMMAND_CALIBRATE = 6;   { value: the weight on the platform }
  PONDRIX_COMMAND_CLEAR_TARE = 7;  { since 1.3.0; PONDRIX_ERR_UNSUPPORTED on a protocol without it }

  { pondrix_outcome }
  PONDRIX_OUTCOME_CONFIRMED = 0;     { a later weight line showed its own effect }
  PONDRIX_OUTCOME_NOT_CONFIRMED = 1; { sent; not shown in time, or the device was lost first }
  PONDRIX_OUTCOME_SUPERSEDED = 2;    { sent; another command went out before its effect showed }
  PONDRIX_OUTCOME_REFUSED = 3;       { not sent, or the write failed: nothing to confirm }

  { pondrix_event_kind }
  PONDRIX_EVENT_READING = 1;
  PONDRIX_EVENT_STATE = 2;

  PONDRIX_SETTINGS_FIELDS = 17;

  { pondrix_sale_reason; a newer library may give others: not sale-ready,
    show pondrix_sale_reason_text's sentence }
  PONDRIX_SALE_READY = 0;                { every rule holds }
  PONDRIX_SALE_NOT_LIVE = 1;             { no live weight: connecting, stale or disconnected }
  PONDRIX_SALE_MOVING = 2;               { the scale does not flag the weight stable }
  PONDRIX_SALE_SETTLING = 3;             { stable, but not yet for settle_ms }
  PONDRIX_SALE_BELOW_MINIMUM = 4;        { less than the minimum }
  PONDRIX_SALE_OVER_RANGE = 5;           { over the scale's range or the maximum }
  PONDRIX_SALE_NEGATIVE = 6;             { below zero (or under the scale's range) }
  PONDRIX_SALE_ZERO = 7;                 { nothing on the platform }
  PONDRIX_SALE_WRONG_UNIT = 8;           { not in the expected unit }
  PONDRIX_SALE_NOT_RETURNED_TO_ZERO = 9; { a sale was taken and the platform has not been emptied since }

type
  size_t = NativeUInt;
  PPondrixScale = Pointer; { opaque: a number, never dereferenced }

  PPondrixReading = ^TPondrixReading;
  TPondrixReading = record
    size: size_t;
    state: Integer;
    has_weight: Integer;
    net: Double;
    tare: Double;
    net_text: array[0..15] of AnsiChar;
    tare_text: array[0..15] of AnsiChar;
    &unit: array[0..3] of AnsiChar;
    status: array[0..7] of AnsiChar;
    decimals: Integer;
    zero: Integer;
    tared: Integer;
    stable: Integer;
    under_range: Integer;
    over_range: Integer;
    sequence: UInt64;
    age_ms: Int64;
    no_weight: Integer; { since 1.2.0 }
  end;

  PPondrixScaleEvent = ^TPondrixScaleEvent;
  TPondrixScaleEvent = record
    size: size_t;
    kind: Integer;
    previous_state: Integer;
    reading: PPondrixReading; { valid during the call only }
  end;

  { Runs on the session's reader thread; see pondrix_set_callback in the header. }
  TPondrixCallback = procedure(Scale: PPondrixScale; Event: PPondrixScaleEvent; User: Pointer);
    {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

  PPondrixOptions = ^TPondrixOptions;
  TPondrixOptions = record
    size: size_t;
    baud_rate: Integer;
    stale_after_ms: Integer;
    reconnect: Integer;
    reconnect_min_ms: Integer;
    reconnect_max_ms: Integer;
    connect_timeout_ms: Integer;
    open_absent: Integer;
    log_directory: PAnsiChar;
    callback: TPondrixCallback;
    user: Pointer;
    { Since 1.3.0: nil for the defaults ('pondrix', the protocol's own framing and rate). }
    protocol: PAnsiChar;
    framing: PAnsiChar; { '8N1', '7E1', '7O1'... }
    poll_interval_ms: Integer;
  end;

  PPondrixErrorInfo = ^TPondrixErrorInfo;
  TPondrixErrorInfo = record
    size: size_t;
    error: Integer;
    os_code: Integer;
    message: array[0..255] of AnsiChar;
  end;

  PPondrixSettings = ^TPondrixSettings;
  TPondrixSettings = record
    size: size_t;
    received: Integer;
    decimals: Integer;
    fields: array[0..PONDRIX_SETTINGS_FIELDS - 1, 0..7] of AnsiChar;
  end;

  PPondrixLineStatistics = ^TPondrixLineStatistics;
  TPondrixLineStatistics = record
    size: size_t;
    bytes: UInt64;
    lines: UInt64;
    weight_lines: UInt64;
    settings_lines: UInt64;
    identification_lines: UInt64;
    undecodable_lines: UInt64;
    overlong_lines: UInt64;
    frame_errors: Int64;
    overrun_errors: Int64;
    parity_errors: Int64;
    breaks: Int64;
    last_undecodable: array[0..63] of AnsiChar;
  end;

  PPondrixPortInfo = ^TPondrixPortInfo;
  TPondrixPortInfo = record
    size: size_t;
    device: array[0..255] of AnsiChar;
    port_number: Integer;
    kind: array[0..31] of AnsiChar;
    link: array[0..255] of AnsiChar;
    system_device: array[0..127] of AnsiChar;
    registered: Integer;
    friendly_name: array[0..127] of AnsiChar;
    usb: Integer;
    usb_vendor: Integer;
    usb_product: Integer;
    serial_number: array[0..63] of AnsiChar;
    manufacturer: array[0..127] of AnsiChar;
    product: array[0..127] of AnsiChar;
  end;
  TPondrixPortInfoArray = array of TPondrixPortInfo;
  TPondrixProtocolNames = array of string;

  { Set every default with pondrix_sale_rules_init, then change what differs. }
  PPondrixSaleRules = ^TPondrixSaleRules;
  TPondrixSaleRules = record
    size: size_t;
    settle_ms: Integer;           { stable and unchanged this long }
    minimum: Double;              { > 0: this weight; 0: minimum_divisions decide }
    minimum_divisions: Integer;   { divisions of the reading's decimals }
    maximum: Double;              { > 0: nothing above it; 0: the scale's range only }
    allow_zero: Integer;
    allow_negative: Integer;
    &unit: array[0..3] of AnsiChar; { '' for any, else 'kg', 'lb', ...; NUL-terminated }
    zero_band_divisions: Integer; { a net this near zero counts as the platform emptied }
  end;

{ ---- The session API (pondrix_session.h) ---- }
function pondrix_strerror(Error: Integer): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_version: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_state_name(State: Integer): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ The protocol families by index from 0 ('pondrix', 'sma', ...); nil past the last. }
function pondrix_protocol_name(Index: Integer): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ The sized forms: this unit's record copies may be older or newer than the library's. }
function pondrix_options_init_size(var Options: TPondrixOptions; Size: size_t): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
procedure pondrix_error_info_init(var Info: TPondrixErrorInfo); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ Options nil: the defaults. Why may be nil. }
function pondrix_open(Device: PAnsiChar; Options: PPondrixOptions; var Scale: PPondrixScale;
  Why: PPondrixErrorInfo): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_close(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_last_error(Scale: PPondrixScale; var Info: TPondrixErrorInfo): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_reading_init_size(var Reading: TPondrixReading; Size: size_t): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_read(Scale: PPondrixScale; var Reading: TPondrixReading): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ Reading may be nil. }
function pondrix_wait(Scale: PPondrixScale; Condition, TimeoutMs: Integer; Reading: PPondrixReading): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_set_callback(Scale: PPondrixScale; Callback: TPondrixCallback; User: Pointer): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_zero(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_force_zero(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_tare(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_zero_point(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_preset_tare(Scale: PPondrixScale; Value: Double): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_calibrate(Scale: PPondrixScale; Value: Double): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_clear_tare(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ Outcome and Reading may be nil. }
function pondrix_command(Scale: PPondrixScale; Command: Integer; Value: Double; TimeoutMs: Integer;
  Outcome: PInteger; Reading: PPondrixReading): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_request_settings(Scale: PPondrixScale): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
procedure pondrix_settings_init(var Settings: TPondrixSettings); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_get_settings(Scale: PPondrixScale; var Settings: TPondrixSettings): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_send_settings(Scale: PPondrixScale; Settings: PPondrixSettings): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_identify(Scale: PPondrixScale; TimeoutMs: Integer; Code: PAnsiChar; Size: size_t): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
procedure pondrix_line_statistics_init(var Statistics: TPondrixLineStatistics); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_get_line_statistics(Scale: PPondrixScale; var Statistics: TPondrixLineStatistics): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
procedure pondrix_port_info_init(var Port: TPondrixPortInfo); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ Ports: the first element of an array of Capacity (nil when 0). }
function pondrix_list_ports(Ports: PPondrixPortInfo; Capacity: size_t; var Count: size_t): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
procedure pondrix_sale_rules_init(var Rules: TPondrixSaleRules); {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_set_sale_rules(Scale: PPondrixScale; Rules: PPondrixSaleRules): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{ Reading and Reason may be nil; Reason receives a PONDRIX_SALE_ value. }
function pondrix_wait_sale_ready(Scale: PPondrixScale; TimeoutMs: Integer; Reading: PPondrixReading;
  Reason: PInteger): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_take_sale(Scale: PPondrixScale; Reading: PPondrixReading; Reason: PInteger): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_sale_reason_name(Reason: Integer): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function pondrix_sale_reason_text(Reason: Integer): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;

{ ---- The compatibility functions (pondrix.h) ---- }
function OpenPort(PortNumber, BaudRate: Integer): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
{$IFNDEF MSWINDOWS}
function OpenDevice(Device: PAnsiChar; BaudRate: Integer): Integer; cdecl; external PondrixLib;
{$ENDIF}
function CloseScale: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function GetStringWeight: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function GetTareValue: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function GetWeightUnit: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function GetPointNumer: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function IsZero: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function IsTare: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function IsStable: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function IsLoad: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function IsOverLoad: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function Zero: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function ForceZero: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function Tare: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function SetZeroPoint: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function GetSettings: Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function SetPreTare(Value: Double): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function SetCalibration(Value: Double): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function GetISN: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;
function SetDeceimalNumber(Number: Integer): Integer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external PondrixLib;

{ ---- A thin class over a session ---- }
type
  { A failed call: the library's code and sentence, and the system's code and text when it failed. }
  EPondrix = class(Exception)
  private
    FCode: Integer;
    FOsCode: Integer;
    FOsMessage: string;
    FDevice: string;
  public
    constructor CreateCode(const FunctionName: string; Code, OsCode: Integer; const OsMessage: string);
    { An open that failed: the message leads with the device as it was named, then the cause. }
    constructor CreateOpen(const Device: string; Code, OsCode: Integer; const OsMessage: string);
    { No device name was given. }
    constructor CreateNoDevice;
    property Code: Integer read FCode;
    { The device of a failed open; '' otherwise. }
    property Device: string read FDevice;
    property OsCode: Integer read FOsCode;
    property OsMessage: string read FOsMessage;
  end;

  { One scale; Free closes it. Every method may be called from any thread. }
  TPondrixScale = class
  private
    FHandle: PPondrixScale;
    FDevice: string;
    procedure Check(const FunctionName: string; Result: Integer);
  public
    { Protocol '' is 'pondrix'; Framing '' and PollIntervalMs 0 are the protocol's own. }
    constructor Create(const Device: string; BaudRate: Integer = 9600; const Protocol: string = '';
      const Framing: string = ''; PollIntervalMs: Integer = 0);
    destructor Destroy; override;
    { The current reading; never blocks on the scale. }
    function Read: TPondrixReading;
    { True with the reading when Condition (PONDRIX_WAIT_*) is met within TimeoutMs; False at a
      timeout, a stale or a disconnected scale (Reading holds the last reading); raises otherwise:
      PONDRIX_WAIT_CONFIRMED raises PONDRIX_ERR_SUPERSEDED when another command went out first, and
      the refusal when the last command was refused. }
    function Wait(Condition, TimeoutMs: Integer; out Reading: TPondrixReading): Boolean;
    function WaitStable(TimeoutMs: Integer; out Reading: TPondrixReading): Boolean;
    { Writes the command; raises when the scale is not live or the write failed. }
    procedure Tare;
    procedure Zero;
    procedure PresetTare(Value: Double);
    { Raises PONDRIX_ERR_UNSUPPORTED (nothing written) on a protocol without a clear tare. }
    procedure ClearTare;
    { Sends one weighing command (PONDRIX_COMMAND_*; Value is the tare of a preset tare, the weight
      on the platform of a calibration) and waits up to TimeoutMs for that command's own outcome:
      PONDRIX_OUTCOME_CONFIRMED with the reading that shows its effect, or _NOT_CONFIRMED or
      _SUPERSEDED with the last reading. Another thread's or client's command can supersede it but
      never confirm it. Raises when the command was refused (nothing was sent) or the scale closed. }
    function Send(Kind: Integer; Value: Double; TimeoutMs: Integer; out Reading: TPondrixReading): Integer;
    { The tare sent with Send: True when the scale confirmed this tare. }
    function TareConfirmed(TimeoutMs: Integer; out Reading: TPondrixReading): Boolean;
    property Device: string read FDevice;
    { For the session functions the class leaves out (callbacks, settings, statistics). }
    property Handle: PPondrixScale read FHandle;
  end;

function PondrixText(const Chars: array of AnsiChar): string;
function PondrixErrorText(Code: Integer): string;
{ The protocol families the library speaks, in its order. }
function PondrixProtocolNames: TPondrixProtocolNames;
{ The serial ports present, in the order `pondrix ports` lists them. }
function PondrixListPorts: TPondrixPortInfoArray;

implementation

function PondrixText(const Chars: array of AnsiChar): string;
var
  Count: Integer;
  Bytes: AnsiString;
begin
  Count := 0;
  while (Count <= High(Chars)) and (Chars[Count] <> #0) do Inc(Count);
  SetString(Bytes, PAnsiChar(@Chars[0]), Count);
  Result := string(Bytes);
end;

function PondrixErrorText(Code: Integer): string;
begin
  Result := string(AnsiString(pondrix_strerror(Code)));
end;

function PondrixProtocolNames: TPondrixProtocolNames;
var
  Name: PAnsiChar;
begin
  Result := nil;
  repeat
    Name := pondrix_protocol_name(Length(Result));
    if Name = nil then Break;
    SetLength(Result, Length(Result) + 1);
    Result[High(Result)] := string(AnsiString(Name));
  until False;
end;

function PondrixListPorts: TPondrixPortInfoArray;
var
  Count: size_t;
  I: Integer;
  First: PPondrixPortInfo;
  Code: Integer;
begin
  Count := 0;
  Result := nil;
  repeat
    SetLength(Result, Count);
    for I := 0 to High(Result) do pondrix_port_info_init(Result[I]);
    if Length(Result) > 0 then First := @Result[0] else First := nil;
    Code := pondrix_list_ports(First, Length(Result), Count);
    if Code <> PONDRIX_OK then
      raise EPondrix.CreateCode('pondrix_list_ports', Code, 0, '');
  until Count <= size_t(Length(Result)); { ports may come between two calls }
  SetLength(Result, Count);
end;

constructor EPondrix.CreateCode(const FunctionName: string; Code, OsCode: Integer; const OsMessage: string);
var
  Text: string;
begin
  Text := FunctionName + ': ' + PondrixErrorText(Code);
  { The session's own sentence tells a scale that never sent a weight from one that stopped. }
  if ((Code = PONDRIX_ERR_STALE) or (Code = PONDRIX_ERR_TIMEOUT)) and (OsCode = 0) and (OsMessage <> '') then
    Text := FunctionName + ': ' + OsMessage;
  if (OsCode <> 0) and (OsMessage <> '') then Text := Text + ' (system error ' + IntToStr(OsCode) + ': ' + OsMessage + ')';
  inherited Create(Text);
  FCode := Code;
  FOsCode := OsCode;
  FOsMessage := OsMessage;
end;

{ The library's own reason for a refused name or value says what to write; the code's sentence is a
  C caller's checklist (pointers, sizes) or says the same again. }
function OpenReason(Code, OsCode: Integer; const OsMessage: string): string;
var
  Sentence: string;
begin
  Sentence := PondrixErrorText(Code);
  if (OsMessage = '') or (OsMessage = Sentence) then
    Result := Sentence
  else if OsCode <> 0 then
    Result := Sentence + ' (' + OsMessage + '; system error ' + IntToStr(OsCode) + ')'
  else if (Code = PONDRIX_ERR_INVALID_ARGUMENT) or (Code = PONDRIX_ERR_UNSUPPORTED) then
    Result := OsMessage
  else
    Result := Sentence + ' (' + OsMessage + ')';
end;

constructor EPondrix.CreateOpen(const Device: string; Code, OsCode: Integer; const OsMessage: string);
begin
  inherited Create(Device + ': ' + OpenReason(Code, OsCode, OsMessage));
  FCode := Code;
  FOsCode := OsCode;
  FOsMessage := OsMessage;
  FDevice := Device;
end;

constructor EPondrix.CreateNoDevice;
begin
  inherited Create('No device given: name a serial port such as COM3 or /dev/ttyUSB0, or tcp://host:port.');
  FCode := PONDRIX_ERR_INVALID_ARGUMENT;
end;

constructor TPondrixScale.Create(const Device: string; BaudRate: Integer; const Protocol: string;
  const Framing: string; PollIntervalMs: Integer);
var
  Options: TPondrixOptions;
  Why: TPondrixErrorInfo;
  Code: Integer;
  ProtocolText, FramingText: AnsiString;
begin
  inherited Create;
  FDevice := Device;
  if Device = '' then raise EPondrix.CreateNoDevice;
  pondrix_options_init_size(Options, SizeOf(Options));
  Options.baud_rate := BaudRate;
  { The texts stay alive until the open has copied them. }
  ProtocolText := AnsiString(Protocol);
  FramingText := AnsiString(Framing);
  if ProtocolText <> '' then Options.protocol := PAnsiChar(ProtocolText);
  if FramingText <> '' then Options.framing := PAnsiChar(FramingText);
  Options.poll_interval_ms := PollIntervalMs;
  pondrix_error_info_init(Why);
  Code := pondrix_open(PAnsiChar(AnsiString(Device)), @Options, FHandle, @Why);
  if Code <> PONDRIX_OK then
    if Why.error = Code then
      raise EPondrix.CreateOpen(Device, Code, Why.os_code, PondrixText(Why.message))
    else
      raise EPondrix.CreateOpen(Device, Code, 0, '');
end;

destructor TPondrixScale.Destroy;
begin
  if FHandle <> nil then pondrix_close(FHandle);
  inherited Destroy;
end;

{ The system's code and text were kept at the failing call for these. }
procedure TPondrixScale.Check(const FunctionName: string; Result: Integer);
var
  Info: TPondrixErrorInfo;
begin
  if Result = PONDRIX_OK then Exit;
  pondrix_error_info_init(Info);
  { A scale's refusal: its own words are kept with the session's last error. }
  if (Result = PONDRIX_ERR_IO) or (Result = PONDRIX_ERR_DISCONNECTED) or (Result = PONDRIX_ERR_STALE) or
     (Result = PONDRIX_ERR_SCALE_REFUSED) then
    if (pondrix_last_error(FHandle, Info) = PONDRIX_OK) and (Info.error = Result) then
      raise EPondrix.CreateCode(FunctionName, Result, Info.os_code, PondrixText(Info.message));
  raise EPondrix.CreateCode(FunctionName, Result, 0, '');
end;

function TPondrixScale.Read: TPondrixReading;
begin
  pondrix_reading_init_size(Result, SizeOf(Result));
  Check('pondrix_read', pondrix_read(FHandle, Result));
end;

function TPondrixScale.Wait(Condition, TimeoutMs: Integer; out Reading: TPondrixReading): Boolean;
var
  Code: Integer;
begin
  pondrix_reading_init_size(Reading, SizeOf(Reading));
  Code := pondrix_wait(FHandle, Condition, TimeoutMs, @Reading);
  Result := Code = PONDRIX_OK;
  if not Result and (Code <> PONDRIX_ERR_TIMEOUT) and (Code <> PONDRIX_ERR_STALE) and
     (Code <> PONDRIX_ERR_DISCONNECTED) then
    Check('pondrix_wait', Code);
end;

function TPondrixScale.WaitStable(TimeoutMs: Integer; out Reading: TPondrixReading): Boolean;
begin
  Result := Wait(PONDRIX_WAIT_STABLE, TimeoutMs, Reading);
end;

procedure TPondrixScale.Tare;
begin
  Check('pondrix_tare', pondrix_tare(FHandle));
end;

procedure TPondrixScale.Zero;
begin
  Check('pondrix_zero', pondrix_zero(FHandle));
end;

procedure TPondrixScale.PresetTare(Value: Double);
begin
  Check('pondrix_preset_tare', pondrix_preset_tare(FHandle, Value));
end;

procedure TPondrixScale.ClearTare;
begin
  Check('pondrix_clear_tare', pondrix_clear_tare(FHandle));
end;

function TPondrixScale.Send(Kind: Integer; Value: Double; TimeoutMs: Integer; out Reading: TPondrixReading): Integer;
var
  Code: Integer;
begin
  pondrix_reading_init_size(Reading, SizeOf(Reading));
  Result := PONDRIX_OUTCOME_REFUSED; { a call refused before the library judged it sent nothing }
  Code := pondrix_command(FHandle, Kind, Value, TimeoutMs, @Result, @Reading);
  if (Result = PONDRIX_OUTCOME_REFUSED) or (Code = PONDRIX_ERR_CLOSED) or (Code = PONDRIX_ERR_SCALE_REFUSED) then
    Check('pondrix_command', Code);
end;

function TPondrixScale.TareConfirmed(TimeoutMs: Integer; out Reading: TPondrixReading): Boolean;
begin
  Result := Send(PONDRIX_COMMAND_TARE, 0, TimeoutMs, Reading) = PONDRIX_OUTCOME_CONFIRMED;
end;

end.
