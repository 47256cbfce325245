// [dfm]
object MainForm: TMainForm
  BorderStyle = bsDialog
  Caption = 'Form description'
  ClientHeight = 90
  ClientWidth = 160
  Color = clBtnFace
  Position = poScreenCenter
  object PlayButton: TQLXImageButton
    Left = 20
    Top = 20
    Width = 48
    Height = 48
    CheckBoxButton = False
    Checked = False
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file 'play.bmp'}
    GlyphDown.Data = {file 'play-down.bmp'}
    GlyphOver.Data = {file 'play-over.bmp'}
    OnClick = PlayButtonClick
  end
  object MuteBox: TQLXImageButton
    Left = 92
    Top = 20
    Width = 48
    Height = 48
    CheckBoxButton = True
    Checked = True
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file 'check-off.bmp'}
    GlyphDown.Data = {file 'check-on.bmp'}
    OnClick = MuteBoxClick
  end
  object Title: TLabel
    Left = 20
    Top = 4
    Width = 120
    Height = 13
    Caption = 'Player'
  end
  object Status: TLabel
    Left = 20
    Top = 72
    Width = 120
    Height = 13
    Caption = 'Muted'
  end
end
// [dfm]
