{ The unit against pondrix-sim: a command confirmed, refused, and superseded
  by another thread's, the class waits for a stable weight and a confirmed
  tare, a callback counts readings, an absent device raises with the
  system's code, a refused open's message leads with the device and the
  cause, the ports are listed, and the compatibility functions read
  the same scale. packaging/tests/check_pascal.sh compares what it prints.
  Usage: scale_host DEVICE }
program scale_host;

{$IFDEF FPC}{$mode delphi}{$ENDIF}

uses {$IFDEF UNIX}cthreads,{$ENDIF} SysUtils, Pondrix;

const
  DeadlineMs = 10000; { generous: waits for events, never timed }

var
  Readings: Integer = 0;
  FirstScale: TPondrixScale;
  FirstOutcome: Integer = -1;

procedure Counted(Scale: PPondrixScale; Event: PPondrixScaleEvent; User: Pointer);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
begin
  if Event^.kind = PONDRIX_EVENT_READING then InterlockedIncrement(PInteger(User)^);
end;

{ Beyond the sim's capacity (30): the scale ignores it and keeps its tare. }
function FirstClient(Parameter: Pointer): PtrInt;
var
  Reading: TPondrixReading;
begin
  FirstOutcome := FirstScale.Send(PONDRIX_COMMAND_PRESET_TARE, 40, DeadlineMs, Reading);
  Result := 0;
end;

procedure Protocols;
var
  Names: TPondrixProtocolNames;
  I: Integer;
  Line: string;
begin
  Names := PondrixProtocolNames;
  Line := '';
  for I := 0 to High(Names) do
  begin
    if I > 0 then Line := Line + ',';
    Line := Line + Names[I];
  end;
  WriteLn('protocols: ', Line);
end;

procedure Commands(const Device: string);
var
  Reading: TPondrixReading;
  First: TThreadID;
  Waited: Integer;
begin
  FirstScale := TPondrixScale.Create(Device);
  try
    FirstScale.WaitStable(DeadlineMs, Reading);
    WriteLn('preset tare: outcome ', FirstScale.Send(PONDRIX_COMMAND_PRESET_TARE, 2.5, DeadlineMs, Reading),
      ', tare ', PondrixText(Reading.tare_text));
    try
      FirstScale.Send(PONDRIX_COMMAND_PRESET_TARE, 1e12, DeadlineMs, Reading);
      WriteLn('a value too long went out');
    except
      on Error: EPondrix do WriteLn('too long: code ', Error.Code);
    end;
    try
      FirstScale.Wait(PONDRIX_WAIT_CONFIRMED, DeadlineMs, Reading);
      WriteLn('a refused command was confirmed');
    except
      on Error: EPondrix do WriteLn('confirming it: code ', Error.Code);
    end;
    First := BeginThread(FirstClient);
    { Unconfirmed, not refused, once the first client's command is out. }
    Waited := 0;
    while (pondrix_wait(FirstScale.Handle, PONDRIX_WAIT_CONFIRMED, 0, nil) <> PONDRIX_ERR_TIMEOUT) and
          (Waited < DeadlineMs) do
    begin
      Sleep(10);
      Inc(Waited, 10);
    end;
    FirstScale.PresetTare(1.5); { the other client's, which the scale acts on }
    WaitForThreadTerminate(First, DeadlineMs);
    WriteLn('superseded: outcome ', FirstOutcome);
    if FirstScale.Wait(PONDRIX_WAIT_CONFIRMED, DeadlineMs, Reading) then
      WriteLn('the other: tare ', PondrixText(Reading.tare_text))
    else
      WriteLn('the other command was not confirmed');
    WriteLn('cleared: outcome ', FirstScale.Send(PONDRIX_COMMAND_PRESET_TARE, 0, DeadlineMs, Reading));
    FirstScale.Send(PONDRIX_COMMAND_PRESET_TARE, 2.5, DeadlineMs, Reading);
    WriteLn('clear tare: outcome ', FirstScale.Send(PONDRIX_COMMAND_CLEAR_TARE, 0, DeadlineMs, Reading),
      ', tared ', Reading.tared);
  finally
    FirstScale.Free;
  end;
end;

procedure SessionClass(const Device: string);
var
  Scale: TPondrixScale;
  Reading: TPondrixReading;
  Waited: Integer;
begin
  Scale := TPondrixScale.Create(Device);
  try
    if Scale.WaitStable(DeadlineMs, Reading) then
      WriteLn('stable: ', PondrixText(Reading.net_text), ' ', PondrixText(Reading.&unit))
    else
      WriteLn('no stable weight');
    if Scale.TareConfirmed(DeadlineMs, Reading) then
      WriteLn('tared: tare ', PondrixText(Reading.tare_text), ', net ', PondrixText(Reading.net_text))
    else
      WriteLn('the tare was not confirmed');
    WriteLn('set_callback: ', pondrix_set_callback(Scale.Handle, Counted, @Readings));
    Waited := 0;
    while (Readings < 3) and (Waited < DeadlineMs) do
    begin
      Sleep(20);
      Inc(Waited, 20);
    end;
    WriteLn('callback readings: ', Readings >= 3);
  finally
    Scale.Free;
  end;
end;

procedure AbsentDevice;
begin
  try
    TPondrixScale.Create('/nonexistent/ttyUSB0').Free;
    WriteLn('an absent device opened');
  except
    on Error: EPondrix do
      WriteLn('absent: code ', Error.Code, ', os code ', Error.OsCode, ', text ', Error.OsMessage <> '');
  end;
end;

{ Each refused open's message: the device as named and the cause, or what to give. }
procedure RefusedOpens;
const
  Devices: array[0..2] of string = ('tcp://127.0.0.1', '/nonexistent/ttyUSB9', '');
var
  Device: string;
begin
  for Device in Devices do
    try
      TPondrixScale.Create(Device).Free;
      WriteLn(Device, ' opened');
    except
      on Error: EPondrix do WriteLn('refused: ', Error.Message, ' [code ', Error.Code, ']');
    end;
end;

procedure Ports;
var
  Port: TPondrixPortInfo;
begin
  for Port in PondrixListPorts do WriteLn('port: ', PondrixText(Port.device));
end;

procedure Compatibility(const Device: string);
var
  Waited: Integer;
begin
  WriteLn('open: ', OpenDevice(PAnsiChar(AnsiString(Device)), 9600));
  Waited := 0;
  while (GetStringWeight = nil) and (Waited < DeadlineMs) do
  begin
    Sleep(20);
    Inc(Waited, 20);
  end;
  WriteLn('weight: ', AnsiString(GetStringWeight), ' ', AnsiString(GetWeightUnit));
  WriteLn('close: ', CloseScale);
end;

begin
  Protocols;
  Commands(ParamStr(1));
  SessionClass(ParamStr(1));
  AbsentDevice;
  RefusedOpens;
  Ports;
  Compatibility(ParamStr(1));
end.
